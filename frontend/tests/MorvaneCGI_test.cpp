// The CGI front end in-process, over an exchange of the test's own: request kinds, the cookie, splitting and
// decoding, the variable table, and the server URL and client name of a login.
#include "frontend/MorvaneCGI.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frontend/CgiExchange.h"
#include "frontend/tests/FrontendTestSupport.h"

namespace {

using Values = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the system variables into pairs in the order keys() lists them. The tests compare whole
// vectors, so this order is checked along with the names and texts.
Pairs systemVarsOf(const RequestInfo& request) {
  Pairs result;
  std::unique_ptr<List<const char>> names = request.systemVars().keys();
  // first() and next() both report whether there is a current element, so an empty table skips the
  // loop and gives an empty result.
  for (bool more = names->first(); more; more = names->next()) {
    result.emplace_back(names->current(), request.systemVar(names->current())->text());
  }
  return result;
}

// The counterpart for tables that hold several values under one name; it serves both varList() and
// userVars(). The order of the names and the order of the values under each name both count in a
// comparison.
Values valuesOf(const PropertyList<List<String>>& table) {
  Values result;
  std::unique_ptr<List<const char>> names = table.keys();
  for (bool more = names->first(); more; more = names->next()) {
    std::vector<std::string> values;
    // The list is reached by a plain pointer and is not freed here. The inner loop moves that
    // list's own cursor, separate from the cursor over the names.
    List<String>* list = table.get(names->current());
    for (bool value = list->first(); value; value = list->next())
      values.emplace_back(list->current()->text());
    result.emplace_back(names->current(), values);
  }
  return result;
}

// A request's variables as a web server gives them, held by the test instead of this process's environment.
class TestExchange : public CgiExchange {
 public:
  // A null value removes the variable, while "" leaves it set but empty. The tests need both
  // states, such as a missing QUERY_STRING and an empty one.
  void set(const std::string& name, const char* value) {
    if (value == nullptr) {
      variables_.erase(name);
    } else {
      variables_[name] = value;
    }
  }
  // The pointer leads into the map's own string, so it holds only until the same variable is set
  // again or removed.
  const char* variable(const char* name) const override {
    auto found = variables_.find(name);
    return found == variables_.end() ? nullptr : found->second.c_str();
  }
  // Delivers no bytes whatever size is asked for, so no test built on this exchange can supply a
  // form body.
  long readInput(char*, std::size_t) override { return 0; }
  // Output is dropped and reported as written; the tests look at the request object and the
  // variable table instead.
  bool writeOutput(const char*, std::size_t) override { return true; }
  void writeLog(const char*, std::size_t) override {}

 private:
  std::map<std::string, std::string> variables_;
};

// GoogleTest builds a new fixture for each test, so variables never carry over from one test to
// the next. Within a test they stay until set again, and several tests below rely on that.
class MorvaneCGITest : public ::testing::Test {
 protected:
  // A get request whose query string is query, filled as the program fills it.
  std::unique_ptr<MorvaneCGI> getWithQuery(const char* query) {
    exchange.set("REQUEST_METHOD", "GET");
    exchange.set("QUERY_STRING", query);
    // The program name makes this a get request, so the variables that a login adds by itself do
    // not mix with those from the query.
    auto cgi = std::make_unique<MorvaneCGI>("zdb-get.exe", exchange);
    cgi->createRequestInfo();
    return cgi;
  }

  // Tests set their variables here before they construct a MorvaneCGI. As a fixture member it
  // outlives the front ends that the test bodies create over it.
  TestExchange exchange;

 private:
  // The computer name that the session cookies carry is the installation's.
  FrontendInstallation installation_;
};

// No variable is set here, so the kind can come from the program name alone. Case, the suffix and
// a leading folder all matter: each deviation gives None.
TEST_F(MorvaneCGITest, ProgramNameSelectsTheKindExactly) {
  const struct {
    const char* program;
    int kind;
  } cases[] = {
      {"zdb-login.exe", RequestInfo::Login},      {"zdb-get.exe", RequestInfo::Get},
      {"zdb-logout.exe", RequestInfo::Logout},    {"zdb-io.exe", RequestInfo::IO},
      {"ZDB-GET.EXE", RequestInfo::None},         {"zdb-get", RequestInfo::None},
      {"cgi-bin/zdb-get.exe", RequestInfo::None}, {"", RequestInfo::None},
  };
  for (const auto& c : cases) {
    MorvaneCGI cgi(c.program, exchange);
    cgi.createRequestInfo();
    // request() is dereferenced for unknown names too, so a request object has to exist even when
    // the kind is None.
    EXPECT_EQ(cgi.request()->kind(), c.kind) << c.program;
  }
}

TEST_F(MorvaneCGITest, SessionFromTheCookieButNeverForALogin) {
  const std::string host = cookieHost();
  // The id appears twice for this host, and the later one, 23, is expected rather than 17.
  // MV_SES_ID_OTHER=5 stands last, so it would win if the host part of the name were not compared.
  // The key between the two ids is still kept.
  const std::string cookies = "a=1; MV_SES_ID_" + host + "=17; MV_SES_KEY_" + host + "=abc123; MV_SES_ID_" +
                              host + "=23; MV_SES_ID_OTHER=5";
  exchange.set("HTTP_COOKIE", cookies.c_str());
  for (const char* program : {"zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    MorvaneCGI cgi(program, exchange);
    cgi.createRequestInfo();
    EXPECT_EQ(cgi.request()->sessionId(), 23) << program;
    // ASSERT rather than EXPECT, because the next line dereferences the key.
    ASSERT_NE(cgi.request()->sessionKey(), nullptr) << program;
    EXPECT_STREQ(cgi.request()->sessionKey()->text(), "abc123") << program;
  }
  // The same cookies are still set, so the missing session here comes from the login kind and not
  // from missing input.
  MorvaneCGI login("zdb-login.exe", exchange);
  login.createRequestInfo();
  EXPECT_EQ(login.request()->sessionId(), 0);
  EXPECT_EQ(login.request()->sessionKey(), nullptr);

  // A key without a session cookie belongs to no session.
  exchange.set("HTTP_COOKIE", ("MV_SES_KEY_" + host + "=abc123").c_str());
  MorvaneCGI keyOnly("zdb-get.exe", exchange);
  keyOnly.createRequestInfo();
  EXPECT_EQ(keyOnly.request()->sessionId(), 0);
  EXPECT_EQ(keyOnly.request()->sessionKey(), nullptr);

  exchange.set("HTTP_COOKIE", nullptr);
  MorvaneCGI none("zdb-get.exe", exchange);
  none.createRequestInfo();
  EXPECT_EQ(none.request()->sessionId(), 0);
}

TEST_F(MorvaneCGITest, SplittingIntoNamesAndValues) {
  // The query is cut at each & first, then each piece at its last =, and only then decoded. So
  // a=b=c gives the name "a=b" with the value "c", and a%26b%3Dc stays one value, "a&b=c". A piece
  // without = or with nothing before it is dropped, while "a=" keeps an empty value. Names differ
  // by case, and repeated names collect their values in order.
  const struct {
    const char* query;
    Values varList;
  } cases[] = {
      {"x=1&&y=2", {{"x", {"1"}}, {"y", {"2"}}}},
      {"=5&flag&a=", {{"a", {""}}}},
      {"a=b=c", {{"a=b", {"c"}}}},
      {"==5", {{"=", {"5"}}}},
      {"q=1&q=2&Q=3", {{"q", {"1", "2"}}, {"Q", {"3"}}}},
      {"t=a%26b%3Dc&n%20m=x+y", {{"t", {"a&b=c"}}, {"n m", {"x y"}}}},
      {"WIT_env=x&wit_env=y", {{"WIT_env", {"x"}}, {"wit_env", {"y"}}}},
      {"last=", {{"last", {""}}}},
      {"&", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<MorvaneCGI> cgi = getWithQuery(c.query);
    EXPECT_EQ(valuesOf(cgi->varList()), c.varList) << c.query;
  }
}

TEST_F(MorvaneCGITest, TableNamesBecomeSystemVariablesTheRestUserVariables) {
  // Prefixed names match in any case and lose the prefix, but the whole name must match: WIT_envx
  // stays a user variable. Of repeated values under one spelling the first counts, so template is
  // "a". Two spellings are separate entries in varList(): wit_env sets env to "first", then
  // WIT_env replaces it with "second", and env keeps its place ahead of oid.
  const struct {
    const char* query;
    Pairs system;
    Values user;
  } cases[] = {
      {"WIT_ENV=public", {{"env", "public"}}, {}},
      {"WIT_template=a&WIT_template=b", {{"template", "a"}}, {}},
      {"wit_env=first&WIT_oid=7&WIT_env=second", {{"env", "second"}, {"oid", "7"}}, {}},
      {"q=1&WIT_userid=u&q=2&r=x", {{"userid", "u"}}, {{"q", {"1", "2"}}, {"r", {"x"}}}},
      {"WIT_env=e&WIT_userid=u&WIT_passwd=p&WIT_html=h&WIT_urlpath=up&WIT_template=t&WIT_oid=o&WIT_ctype=c"
       "&WIT_sc=s&WIT_do=d&WIT_fn=f&WIT_content=x",
       {{"env", "e"},
        {"userid", "u"},
        {"passwd", "p"},
        {"html", "h"},
        {"urlpath", "up"},
        {"template", "t"},
        {"oid", "o"},
        {"ctype", "c"},
        {"sc", "s"},
        {"do", "d"},
        {"fn", "f"},
        {"content", "x"}},
       {}},
      {"WIT_envx=1&xWIT_env=2", {}, {{"WIT_envx", {"1"}}, {"xWIT_env", {"2"}}}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<MorvaneCGI> cgi = getWithQuery(c.query);
    EXPECT_EQ(systemVarsOf(*cgi->request()), c.system) << c.query;
    EXPECT_EQ(valuesOf(cgi->request()->userVars()), c.user) << c.query;
  }
}

TEST_F(MorvaneCGITest, RequestsWithoutUsableData) {
  // The query string stays set through the method checks, so a count of 0 shows that the method
  // was not accepted; even "get" in lower case is not GET.
  exchange.set("QUERY_STRING", "a=1");
  for (const char* method : {"post", "get", "PUT"}) {
    exchange.set("REQUEST_METHOD", method);
    MorvaneCGI cgi("zdb-get.exe", exchange);
    cgi.createRequestInfo();
    EXPECT_EQ(cgi.varList().count(), 0) << method;
  }
  exchange.set("REQUEST_METHOD", nullptr);
  MorvaneCGI noMethod("zdb-get.exe", exchange);
  noMethod.createRequestInfo();
  EXPECT_EQ(noMethod.varList().count(), 0);

  exchange.set("REQUEST_METHOD", "GET");
  exchange.set("QUERY_STRING", nullptr);
  MorvaneCGI noQuery("zdb-get.exe", exchange);
  noQuery.createRequestInfo();
  EXPECT_EQ(noQuery.varList().count(), 0);

  // CONTENT_LENGTH has not been set in this test up to here, so this is a POST that announces no
  // length.
  exchange.set("REQUEST_METHOD", "POST");
  MorvaneCGI noLength("zdb-get.exe", exchange);
  noLength.createRequestInfo();
  EXPECT_EQ(noLength.varList().count(), 0);
  // A length of 0 means an empty form, and standard input is not touched (it would wait here otherwise).
  exchange.set("CONTENT_LENGTH", "0");
  MorvaneCGI emptyForm("zdb-get.exe", exchange);
  emptyForm.createRequestInfo();
  EXPECT_EQ(emptyForm.varList().count(), 0);
}

TEST_F(MorvaneCGITest, ServerUrlAndClientNameOfALogin) {
  // An accepted HTTP_HOST wins and brings its own port, so h:81 beats www with 80. Otherwise
  // SERVER_NAME and SERVER_PORT are both needed, and port 80 is left out of the URL. Names match
  // without regard to case, but the URL keeps the spelling given, as with H:81.
  const struct {
    const char* host;
    const char* name;
    const char* port;
    const char* url;  // null: no serverUrl at all
  } cases[] = {
      {nullptr, "www", "80", "http://www"},
      {nullptr, "www", "81", "http://www:81"},
      {"h:81", "www", "80", "http://h:81"},
      {"h:81", nullptr, nullptr, "http://h:81"},
      {nullptr, "www", nullptr, nullptr},
      {nullptr, nullptr, "80", nullptr},
      // A host that would break the redirect header apart counts as not given.
      {"evil\r\nSet-Cookie: x=1", "www", "8080", "http://www:8080"},
      {"evil\r\n", nullptr, nullptr, nullptr},
      // A host that is not one of the site's names would send the browser elsewhere: not given either.
      {"evil.example", "www", "81", "http://www:81"},
      {"evil.example:80", nullptr, nullptr, nullptr},
      {"h:81/evil.example", nullptr, nullptr, nullptr},
      {"h:81@evil.example", nullptr, nullptr, nullptr},
      {"h:", nullptr, nullptr, nullptr},
      {nullptr, "evil.example", "80", nullptr},
      {"H:81", nullptr, nullptr, "http://H:81"},
  };
  // The blank after the comma must not become part of the name, or the rows with h would get no
  // URL from their host.
  exchange.set("MORVANE_SITE_HOSTS", "www, h");
  for (const auto& c : cases) {
    // All three variables are set again for every row, nulls included, so nothing is left over
    // from the row before.
    for (const auto& [name, value] : {std::pair{"HTTP_HOST", c.host}, std::pair{"SERVER_NAME", c.name},
                                      std::pair{"SERVER_PORT", c.port}}) {
      exchange.set(name, value);
    }
    MorvaneCGI login("zdb-login.exe", exchange);
    login.createRequestInfo();
    const String* url = login.request()->systemVar("serverUrl");
    if (c.url == nullptr) {
      EXPECT_EQ(url, nullptr);
    } else {
      ASSERT_NE(url, nullptr) << c.url;
      EXPECT_STREQ(url->text(), c.url);
    }
  }

  // REMOTE_HOST comes first, then REMOTE_ADDR, then a fixed text, so clientName exists in every
  // row.
  const struct {
    const char* remoteHost;
    const char* remoteAddr;
    const char* clientName;
  } clients[] = {
      {"pc42", "10.0.0.1", "pc42"}, {nullptr, "10.0.0.1", "10.0.0.1"}, {nullptr, nullptr, "host name ?"}};
  for (const auto& c : clients) {
    exchange.set("REMOTE_HOST", c.remoteHost);
    exchange.set("REMOTE_ADDR", c.remoteAddr);
    MorvaneCGI login("zdb-login.exe", exchange);
    login.createRequestInfo();
    ASSERT_NE(login.request()->systemVar("clientName"), nullptr);
    EXPECT_STREQ(login.request()->systemVar("clientName")->text(), c.clientName);
    // Failed logins are counted by the address alone, never by a name the client's own DNS gives.
    const String* address = login.request()->systemVar("clientAddress");
    // A missing clientAddress is read as empty text, which is what the last row expects without a
    // REMOTE_ADDR.
    EXPECT_EQ(address != nullptr ? std::string(address->text()) : "", c.remoteAddr ? c.remoteAddr : "");
  }
}

TEST_F(MorvaneCGITest, LoginVariablesComeFirstAndOnlyForALogin) {
  exchange.set("MORVANE_SITE_HOSTS", "www");
  exchange.set("SERVER_NAME", "www");
  exchange.set("SERVER_PORT", "80");
  exchange.set("REMOTE_ADDR", "10.0.0.1");
  exchange.set("REQUEST_METHOD", "GET");
  exchange.set("QUERY_STRING", "WIT_userid=u&WIT_env=e");
  MorvaneCGI login("zdb-login.exe", exchange);
  login.createRequestInfo();
  // The three variables taken from the environment precede those of the form, which follow in
  // query order: userid before env.
  EXPECT_EQ(systemVarsOf(*login.request()), (Pairs{{"serverUrl", "http://www"},
                                                   {"clientName", "10.0.0.1"},
                                                   {"clientAddress", "10.0.0.1"},
                                                   {"userid", "u"},
                                                   {"env", "e"}}));
  // The exchange is unchanged, server and client variables included, so only the program name
  // accounts for the three missing entries.
  MorvaneCGI get("zdb-get.exe", exchange);
  get.createRequestInfo();
  EXPECT_EQ(systemVarsOf(*get.request()), (Pairs{{"userid", "u"}, {"env", "e"}}));
}

}  // namespace
