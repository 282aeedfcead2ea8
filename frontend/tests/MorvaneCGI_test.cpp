// The CGI front end in-process: request kinds, the cookie, splitting and decoding, the variable table, and
// the server URL and client name of a login.
#include "frontend/MorvaneCGI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"

namespace {

using Values = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kCgiVariables[] = {"REQUEST_METHOD", "QUERY_STRING", "CONTENT_LENGTH",    "HTTP_COOKIE",
                                         "HTTP_HOST",      "SERVER_NAME",  "SERVER_PORT",       "REMOTE_HOST",
                                         "REMOTE_ADDR",    "SERVER_ADDR",  "MORVANE_SITE_HOSTS"};

Pairs systemVarsOf(const RequestInfo& request) {
  Pairs result;
  std::unique_ptr<List<const char>> names = request.systemVars().keys();
  for (bool more = names->first(); more; more = names->next()) {
    result.emplace_back(names->current(), request.systemVar(names->current())->text());
  }
  return result;
}

Values valuesOf(const PropertyList<List<String>>& table) {
  Values result;
  std::unique_ptr<List<const char>> names = table.keys();
  for (bool more = names->first(); more; more = names->next()) {
    std::vector<std::string> values;
    List<String>* list = table.get(names->current());
    for (bool value = list->first(); value; value = list->next())
      values.emplace_back(list->current()->text());
    result.emplace_back(names->current(), values);
  }
  return result;
}

class MorvaneCGITest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kCgiVariables) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // A get request whose query string is query, filled as the program fills it.
  std::unique_ptr<MorvaneCGI> getWithQuery(const char* query) {
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query, 1);
    auto cgi = std::make_unique<MorvaneCGI>("zdb-get.exe");
    cgi->createRequestInfo();
    return cgi;
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  // The computer name that the session cookies carry is the installation's.
  FrontendInstallation installation_;
};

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
    MorvaneCGI cgi(c.program);
    cgi.createRequestInfo();
    EXPECT_EQ(cgi.request()->kind(), c.kind) << c.program;
  }
}

TEST_F(MorvaneCGITest, SessionFromTheCookieButNeverForALogin) {
  const std::string host = cookieHost();
  const std::string cookies = "a=1; MV_SES_ID_" + host + "=17; MV_SES_KEY_" + host + "=abc123; MV_SES_ID_" +
                              host + "=23; MV_SES_ID_OTHER=5";
  setenv("HTTP_COOKIE", cookies.c_str(), 1);
  for (const char* program : {"zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    MorvaneCGI cgi(program);
    cgi.createRequestInfo();
    EXPECT_EQ(cgi.request()->sessionId(), 23) << program;
    ASSERT_NE(cgi.request()->sessionKey(), nullptr) << program;
    EXPECT_STREQ(cgi.request()->sessionKey()->text(), "abc123") << program;
  }
  MorvaneCGI login("zdb-login.exe");
  login.createRequestInfo();
  EXPECT_EQ(login.request()->sessionId(), 0);
  EXPECT_EQ(login.request()->sessionKey(), nullptr);

  // A key without a session cookie belongs to no session.
  setenv("HTTP_COOKIE", ("MV_SES_KEY_" + host + "=abc123").c_str(), 1);
  MorvaneCGI keyOnly("zdb-get.exe");
  keyOnly.createRequestInfo();
  EXPECT_EQ(keyOnly.request()->sessionId(), 0);
  EXPECT_EQ(keyOnly.request()->sessionKey(), nullptr);

  unsetenv("HTTP_COOKIE");
  MorvaneCGI none("zdb-get.exe");
  none.createRequestInfo();
  EXPECT_EQ(none.request()->sessionId(), 0);
}

TEST_F(MorvaneCGITest, SplittingIntoNamesAndValues) {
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
  setenv("QUERY_STRING", "a=1", 1);
  for (const char* method : {"post", "get", "PUT"}) {
    setenv("REQUEST_METHOD", method, 1);
    MorvaneCGI cgi("zdb-get.exe");
    cgi.createRequestInfo();
    EXPECT_EQ(cgi.varList().count(), 0) << method;
  }
  unsetenv("REQUEST_METHOD");
  MorvaneCGI noMethod("zdb-get.exe");
  noMethod.createRequestInfo();
  EXPECT_EQ(noMethod.varList().count(), 0);

  setenv("REQUEST_METHOD", "GET", 1);
  unsetenv("QUERY_STRING");
  MorvaneCGI noQuery("zdb-get.exe");
  noQuery.createRequestInfo();
  EXPECT_EQ(noQuery.varList().count(), 0);

  setenv("REQUEST_METHOD", "POST", 1);
  MorvaneCGI noLength("zdb-get.exe");
  noLength.createRequestInfo();
  EXPECT_EQ(noLength.varList().count(), 0);
  // A length of 0 means an empty form, and standard input is not touched (it would wait here otherwise).
  setenv("CONTENT_LENGTH", "0", 1);
  MorvaneCGI emptyForm("zdb-get.exe");
  emptyForm.createRequestInfo();
  EXPECT_EQ(emptyForm.varList().count(), 0);
}

TEST_F(MorvaneCGITest, ServerUrlAndClientNameOfALogin) {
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
  setenv("MORVANE_SITE_HOSTS", "www, h", 1);
  for (const auto& c : cases) {
    for (const auto& [name, value] : {std::pair{"HTTP_HOST", c.host}, std::pair{"SERVER_NAME", c.name},
                                      std::pair{"SERVER_PORT", c.port}}) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    MorvaneCGI login("zdb-login.exe");
    login.createRequestInfo();
    const String* url = login.request()->systemVar("serverUrl");
    if (c.url == nullptr) {
      EXPECT_EQ(url, nullptr);
    } else {
      ASSERT_NE(url, nullptr) << c.url;
      EXPECT_STREQ(url->text(), c.url);
    }
  }

  const struct {
    const char* remoteHost;
    const char* remoteAddr;
    const char* clientName;
  } clients[] = {
      {"pc42", "10.0.0.1", "pc42"}, {nullptr, "10.0.0.1", "10.0.0.1"}, {nullptr, nullptr, "host name ?"}};
  for (const auto& c : clients) {
    c.remoteHost ? setenv("REMOTE_HOST", c.remoteHost, 1) : unsetenv("REMOTE_HOST");
    c.remoteAddr ? setenv("REMOTE_ADDR", c.remoteAddr, 1) : unsetenv("REMOTE_ADDR");
    MorvaneCGI login("zdb-login.exe");
    login.createRequestInfo();
    ASSERT_NE(login.request()->systemVar("clientName"), nullptr);
    EXPECT_STREQ(login.request()->systemVar("clientName")->text(), c.clientName);
  }
}

TEST_F(MorvaneCGITest, LoginVariablesComeFirstAndOnlyForALogin) {
  setenv("MORVANE_SITE_HOSTS", "www", 1);
  setenv("SERVER_NAME", "www", 1);
  setenv("SERVER_PORT", "80", 1);
  setenv("REMOTE_ADDR", "10.0.0.1", 1);
  setenv("REQUEST_METHOD", "GET", 1);
  setenv("QUERY_STRING", "WIT_userid=u&WIT_env=e", 1);
  MorvaneCGI login("zdb-login.exe");
  login.createRequestInfo();
  EXPECT_EQ(systemVarsOf(*login.request()),
            (Pairs{{"serverUrl", "http://www"}, {"clientName", "10.0.0.1"}, {"userid", "u"}, {"env", "e"}}));
  MorvaneCGI get("zdb-get.exe");
  get.createRequestInfo();
  EXPECT_EQ(systemVarsOf(*get.request()), (Pairs{{"userid", "u"}, {"env", "e"}}));
}

}  // namespace
