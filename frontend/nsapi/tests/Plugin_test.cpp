// The plug-in's rules, through its entry as a web server calls it, against stand-ins for the dispatcher, the
// public-session service and a session's connection server: which paths it serves, where the variables and
// the session come from, how the answer reaches the web server's response, its error pages, the io
// requests, and many requests at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frontend/nsapi/tests/NsapiTestHost.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "testing/TestFiles.h"

namespace {

constexpr int kSession = 4242;
constexpr const char* kKey = "00ff11ee22dd33cc44bb55aa66997788";
const std::string kHost = cookieHost();

std::string errorDocument(int code, const std::string& message) {
  // Bodies are compared whole against this text, so a change to the plug-in's error page, even to
  // its line ends, has to be made here as well.
  return "<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error "
         "(NSAPI)</h1>\r\n"
         "<h2>" +
         std::to_string(code) + " : " + message + "</h2></body></html>\r\n";
}

const std::string kContactPage =
    errorDocument(2003, "Unable to contact Morvane server.<br>Please contact the server administrator.");

class PluginTest : public ::testing::Test {
 protected:
  // A connection server on the pipe of session id that serves every request with answer.
  static std::unique_ptr<ScriptedPeer> sessionServer(int id, const std::string& answer,
                                                     const std::string& sessReply = kInputCommand) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::pipe(id);
    server->greet(kSessionIdPrompt)
        .on("SESS", sessReply)
        .on("EXEC", kRequestVariables)
        .on("LGOT", kRequestVariables)
        .on("SVAR", kRequestVariables)
        .on("UVAR", kRequestVariables)
        .on("DONE", kGetReplies + answer, true);
    server->start();
    return server;
  }
  // The dispatcher's connection server for a login, answering "DONE" with answer.
  std::unique_ptr<ScriptedPeer> loginServer(const std::string& answer) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::dispatcher(installation_);
    server->greet(kGreeting)
        .on("LGIN", kUseridPrompt)
        .on("USER", kLoginVariables)
        .on("SVAR", kLoginVariables)
        .on("DONE", kLoginReplies + answer, true);
    server->start();
    return server;
  }
  std::unique_ptr<ScriptedPeer> publicService(const std::string& answer) {
    return publicSessionService(installation_, answer);
  }
  static std::string sessionCookie(int id) { return "MV_SES_ID_" + kHost + "=" + std::to_string(id); }
  // The Cookie header of a browser that holds the session id with its key.
  static std::string sessionWithKey(int id) {
    return sessionCookie(id) + "; MV_SES_KEY_" + kHost + "=" + kKey;
  }
  static void expectErrorHeaders(const HostedRequest& request) {
    EXPECT_EQ(request.status, 500);
    EXPECT_EQ(request.reason, "Server Error");
    EXPECT_EQ(request.responseHeader("content-type"), "text/html");
    EXPECT_EQ(request.responseHeader("cache-control"), "no-cache");
    EXPECT_EQ(request.responseHeader("pragma"), "no-cache");
    EXPECT_EQ(request.responseHeader("age"), "0");
    EXPECT_EQ(request.responseHeader("expires"), "Thu, 01 Dec 1994 16:00:00 GMT");
    EXPECT_TRUE(request.responseHeader("last-modified").has_value());
    EXPECT_EQ(request.starts, 1);
  }
  // Both cookies expire with the page of code 2005.
  static void expectSessionGone(const HostedRequest& request) {
    expectErrorHeaders(request);
    EXPECT_EQ(request.headerValues("Set-Cookie"),
              (std::vector<std::string>{"MV_SES_ID_" + kHost + "=logout; path=/",
                                        "MV_SES_KEY_" + kHost + "=; path=/; Max-Age=0"}));
    EXPECT_EQ(request.body, errorDocument(2005, "Timeout occured."));
  }

  // Each test gets a fresh installation. The scripted peers are locals of the test bodies, so they
  // are gone before this member is destroyed.
  FrontendInstallation installation_;
};

TEST_F(PluginTest, OnlyTheFourProgramsBelowMorvaneAreServed) {
  const struct {
    const char* path;
    int result;
    const char* handled;
  } cases[] = {
      {"/Morvane/zdb-io.exe", REQ_PROCEED, "TRUE"},      {"/morvane/zdb-io.exe", REQ_PROCEED, "TRUE"},
      {"/site/Morvane/zdb-io.exe", REQ_PROCEED, "TRUE"}, {"/MORVANE/zdb-io.exe", REQ_NOACTION, "FALSE"},
      {"/cgi-bin/zdb-io.exe", REQ_NOACTION, "FALSE"},    {"/Morvane/index.html", REQ_NOACTION, "FALSE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // An io request with an action that touches no file: nothing but the path decides, and only a request
    // that is served is answered.
    HostedRequest request(c.path);
    request.query("WIT_do=a");
    EXPECT_EQ(request.call(), c.result);
    EXPECT_EQ(request.variable("HandledRequest"), c.handled);
    EXPECT_EQ(request.starts, c.result == REQ_PROCEED ? 1 : 0);
  }
  HostedRequest pathless("/Morvane/zdb-get.exe");
  EXPECT_EQ(pathless.withoutPath().call(), REQ_NOACTION);
  EXPECT_EQ(pathless.variable("HandledRequest"), std::nullopt);
}

TEST_F(PluginTest, LoginWinsOverGetWhenThePathHoldsBoth) {
  // This peer's script has replies for the login dialogue only, so a plug-in that chose the get
  // would not come back with "hello".
  std::unique_ptr<ScriptedPeer> server = loginServer("Content-type: text/html\r\n\r\nhello");
  HostedRequest request("/Morvane/zdb-get.exe/Morvane/zdb-login.exe");
  EXPECT_EQ(request.call(), REQ_PROCEED);
  // A search from the end that may match only at position 0 is a test for a prefix. Without a
  // userid and a password the plug-in sends a hyphen for each, and without an environment "LGIN"
  // stands alone.
  EXPECT_EQ(server->received().rfind("LGIN\r\nUSER - -\r\n", 0), 0u);
  EXPECT_EQ(request.body, "hello");
}

TEST_F(PluginTest, SessionAndKeyComeFromTheCookieHeaderOnly) {
  const struct {
    const char* name;
    std::string cookie;
    std::string query;
    const char* sess;  // the SESS line, or null when the request goes to a public session
  } cases[] = {
      // The cookies are read as the CGI reads them: only this computer's name counts, the header undecoded.
      {"other computer's name", "other=1; MV_SES_ID_ANYHOST=4242", "", nullptr},
      {"with its key", sessionCookie(kSession) + "; MV_SES_KEY_" + kHost + "=" + kKey, "",
       "SESS 4242 00ff11ee22dd33cc44bb55aa66997788\r\n"},
      {"another gateway's cookies first", "MV_SES_ID_A=99; MV_SES_KEY_A=00ff; " + sessionCookie(kSession), "",
       "SESS 4242\r\n"},
      {"a key of another computer", sessionCookie(kSession) + "; MV_SES_KEY_B=00ff", "", "SESS 4242\r\n"},
      {"a key that is no key", sessionCookie(kSession) + "; MV_SES_KEY_" + kHost + "=00ff%0D%0AEXIT", "",
       "SESS 4242 00ff\r\n"},
      {"a key without a session", "MV_SES_ID_" + kHost + "=0; MV_SES_KEY_" + kHost + "=00ff", "", nullptr},
      {"a value with a hyphen", "theme=dark-blue; " + sessionCookie(kSession), "", "SESS 4242\r\n"},
      {"a session cookie encoded inside a value",
       sessionCookie(kSession) + "; note=%3B%20MV_SES_ID_" + kHost + "%3D1", "", "SESS 4242\r\n"},
      {"no header, a query variable of that name", "", "Cookie=" + sessionCookie(kSession), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ScriptedPeer> session = sessionServer(kSession, "Content-type: text/html\r\n\r\npage");
    std::unique_ptr<ScriptedPeer> service = publicService("QUEUED 1\r\nCANCEL 1\r\n");
    HostedRequest request("/Morvane/zdb-get.exe");
    if (!c.cookie.empty()) request.header("cookie", c.cookie);
    if (!c.query.empty()) request.query(c.query);
    EXPECT_EQ(request.call(), REQ_PROCEED);
    const std::string sent = session->received();
    const std::string asked = service->received();
    if (c.sess != nullptr) {
      EXPECT_EQ(sent.rfind(c.sess, 0), 0u) << sent;
      EXPECT_EQ(asked, "");
      EXPECT_EQ(request.body, "page");
    } else {
      EXPECT_EQ(sent, "");
      EXPECT_EQ(asked, "REQUESTSESSION\r\n");
    }
  }
}

TEST_F(PluginTest, VariablesFromTheBlocksTheQueryAndThePostedBody) {
  std::unique_ptr<ScriptedPeer> session = sessionServer(kSession, "Content-type: text/html\r\n\r\npage");
  HostedRequest request("/Morvane/zdb-get.exe");
  // The posted string is built with an explicit length, since it holds a NUL that would otherwise
  // end it. The 22 bytes are 17 before the NUL, the NUL and the 4 of "tail", and must agree with
  // the content-length header.
  request.method("POST")
      .query("a=1&WIT_ENV=x&WIT_urlpath=%2Fu&WIT_template=t&==&=5&flag&q=1&q=2")
      .header("cookie", sessionCookie(kSession))
      .header("host", "h:81")
      .header("accept-language", "de")
      .header("user-agent", "curl")
      .header("content-length", "22")
      .posted(std::string("b=2&WIT_oid=o%261\0tail", 22))
      .parameter("serverUrl", "http://www.example.com");
  EXPECT_EQ(request.call(), REQ_PROCEED);
  const std::string sent = session->received();

  // System variables first: the directive's serverUrl and the client's address for every kind, then the
  // table's names as they came, and the cookie.
  EXPECT_NE(sent.find("SVAR serverUrl\r\nhttp%3A%2F%2Fwww%2Eexample%2Ecom\n#\r\n"), std::string::npos)
      << sent;
  EXPECT_NE(sent.find("SVAR clientName\r\n127%2E0%2E0%2E1\n#\r\n"), std::string::npos);
  EXPECT_NE(sent.find("SVAR cookie\r\nMV%5FSES%5FID%5F"), std::string::npos);
  EXPECT_NE(sent.find("SVAR template\r\nt\n#\r\n"), std::string::npos);
  // The posted "o%261" is read as %26 followed by 1, so the value is "o&1"; encoded again for the
  // dialogue it looks the same as it came.
  EXPECT_NE(sent.find("SVAR oid\r\no%261\n#\r\n"), std::string::npos);
  // Names are compared exactly, and WIT_urlpath is no system variable here.
  EXPECT_EQ(sent.find("SVAR env"), std::string::npos);
  // "WIT_ENV" is not the system variable "env", so it goes out as a user variable with its prefix
  // kept.
  EXPECT_NE(sent.find("UVAR WIT_ENV\r\nx\n#\r\n"), std::string::npos);
  EXPECT_NE(sent.find("UVAR WIT_urlpath\r\n%2Fu\n#\r\n"), std::string::npos);
  // Header names get their first letter in upper case; a hyphen in the name leaves the header out.
  EXPECT_NE(sent.find("UVAR Host\r\nh%3A81\n#\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("Accept"), std::string::npos);
  EXPECT_EQ(sent.find("User"), std::string::npos);
  // The method comes from the request block, not from the headers, yet its name gets the same
  // upper-case first letter.
  EXPECT_NE(sent.find("UVAR Method\r\nPOST\n#\r\n"), std::string::npos);
  // The query's pieces, then the body's; "=5" is a name, "==" nothing, "flag" a name without a value, and
  // the body ends at its NUL.
  EXPECT_NE(
      sent.find(
          "UVAR =5\r\n\n#\r\nUVAR flag\r\n\n#\r\nUVAR q\r\n1\n#\r\nUVAR q\r\n2\n#\r\nUVAR b\r\n2\n#\r\n"),
      std::string::npos);
  // A missing "a" would give npos, the largest value, and fail the comparison. A missing "b" would
  // pass it, but the check above has already found that one.
  EXPECT_LT(sent.find("UVAR a\r\n1\n#\r\n"), sent.find("UVAR b\r\n"));
  EXPECT_EQ(sent.find("tail"), std::string::npos);
  EXPECT_EQ(sent.find("UVAR ==\r\n"), std::string::npos);
}

// The session's key and the browser's credentials for the web server never reach the server's variables.
TEST_F(PluginTest, CredentialsStayOutOfTheVariables) {
  std::unique_ptr<ScriptedPeer> session = sessionServer(kSession, "Content-type: text/html\r\n\r\npage");
  HostedRequest request("/Morvane/zdb-get.exe");
  request
      .header("cookie", "theme=dark; " + sessionCookie(kSession) + "; MV_SES_KEY_" + kHost + "=" + kKey +
                            "; MV_SES_KEY_other=abc; last=1")
      .header("authorization", "Basic cmVhZGVyOm9wZW4tc2VzYW1l")
      .header("proxy-authorization", "Basic cmVhZGVyOm9wZW4tc2VzYW1l")
      .header("token", "tok123");
  EXPECT_EQ(request.call(), REQ_PROCEED);
  const std::string sent = session->received();
  // The key proves the session on its own line, and nowhere else.
  EXPECT_EQ(sent.rfind("SESS 4242 " + std::string(kKey) + "\r\n", 0), 0u) << sent;
  EXPECT_EQ(sent.find(kKey, sent.find('\n')), std::string::npos) << sent;
  EXPECT_EQ(sent.find("abc"), std::string::npos) << sent;
  EXPECT_NE(sent.find("SVAR cookie\r\ntheme%3Ddark%3B+MV%5FSES%5FID%5F"), std::string::npos) << sent;
  EXPECT_NE(sent.find("%3B+last%3D1\n#\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("cmVhZGVy"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Authorization"), std::string::npos) << sent;
  EXPECT_NE(sent.find("UVAR Token\r\ntok123\n#\r\n"), std::string::npos) << sent;
}

TEST_F(PluginTest, TheLoginsRedirectLeadsBackToThePlugin) {
  std::unique_ptr<ScriptedPeer> server =
      loginServer("Content-type: text/html\r\nSet-Cookie: " + sessionCookie(7) +
                  "; path=/\r\nSet-Cookie: MV_SES_KEY_" + kHost + "=" + kKey +
                  "; path=/; HttpOnly\r\nStatus: 302 Moved Temporarily\r\n"
                  "Location: http://h/cgi-bin/zdb-io.exe?WIT_sc=7&WIT_do=c\r\n\r\n");
  // The request carries the cookie of an old session, 99, besides the login form; the login must
  // neither use nor continue it.
  HostedRequest request("/Morvane/zdb-login.exe");
  const std::string form = "WIT_env=demo&WIT_userid=al&WIT_passwd=pw";
  request.method("POST").header("content-length", std::to_string(form.size())).posted(form);
  request.header("cookie", sessionCookie(99));
  EXPECT_EQ(request.call(), REQ_PROCEED);

  // The server's "Status" line becomes the status of the response.
  EXPECT_EQ(request.status, 302);
  // The server names the CGI folder in its redirect; the plug-in puts its own folder in place of
  // "/cgi-bin/" and leaves host, program and query alone. Otherwise the browser would go on with
  // the CGI programs.
  EXPECT_EQ(request.responseHeader("Location"), "http://h/Morvane/zdb-io.exe?WIT_sc=7&WIT_do=c");
  EXPECT_EQ(request.responseHeader("Content-type"), "text/html");
  // Two headers of one name must stay two entries in their order; merged or overwritten, the
  // browser would lose the session id or its key.
  EXPECT_EQ(request.headerValues("Set-Cookie"),
            (std::vector<std::string>{sessionCookie(7) + "; path=/",
                                      "MV_SES_KEY_" + kHost + "=" + kKey + "; path=/; HttpOnly"}));
  // A body that is empty still goes out as a line end.
  EXPECT_EQ(request.body, "\r\n");
  const std::string sent = server->received();
  EXPECT_EQ(sent.rfind("LGIN demo\r\nUSER al pw\r\n", 0), 0u) << sent;
  // Shows that the old cookie was ignored: a login never joins the session the browser had before.
  EXPECT_EQ(sent.find("SESS"), std::string::npos);
}

TEST_F(PluginTest, APageReachesTheResponseByteForByte) {
  // The page begins with line ends right after the empty line that closes the headers, so a reader
  // that skips more than one empty line would eat part of it.
  std::string body = "\r\n\nstarts with line ends";
  // Runs through all 256 byte values more than eleven times, NUL included, so text handling of the
  // page would show up. With the 24 characters before them the body has 3024 bytes.
  for (int i = 0; i < 3000; ++i) body.push_back(static_cast<char>(i % 256));
  std::unique_ptr<ScriptedPeer> session =
      sessionServer(kSession, "Content-type: image/png\r\nExpires: never\r\n\r\n" + body);
  HostedRequest request("/Morvane/zdb-get.exe");
  request.header("cookie", sessionCookie(kSession));
  EXPECT_EQ(request.call(), REQ_PROCEED);
  // The server sent no "Status" line, and the response then counts as a success.
  EXPECT_EQ(request.status, 200);
  EXPECT_EQ(request.responseHeader("Content-type"), "image/png");
  EXPECT_EQ(request.responseHeader("Expires"), "never");
  EXPECT_EQ(request.body, body);
}

// An answer that ends before the length it announced is broken off by the web server (REQ_EXIT), with a
// line in its error log; a whole one carries its length to the response.
TEST_F(PluginTest, AnAnswerCutShortIsBrokenOffAndLogged) {
  const struct {
    const char* what;
    std::string body;
    int result;
    std::vector<std::string> log;
  } cases[] = {
      {"whole", std::string(100, 'm'), REQ_PROCEED, {}},
      {"cut short",
       std::string(10, 'm'),
       REQ_EXIT,
       {"mvnsapi: UnexpectedEofException: the answer ended after 10 of the 100 bytes it announced"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<ScriptedPeer> session =
        sessionServer(kSession, "Content-type: image/png\r\nContent-Length: 100\r\n\r\n" + c.body);
    HostedRequest request("/Morvane/zdb-get.exe");
    request.header("cookie", sessionCookie(kSession));
    EXPECT_EQ(request.call(), c.result);
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(request.responseHeader("Content-Length"), "100");
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.logLines, c.log);
  }
}

TEST_F(PluginTest, HeaderLinesThatWouldBreakTheResponseAreLeftOut) {
  const std::string headers =
      std::string("Content-type: text/html\r\nX-A\0b: 1\r\nX-Control: a\x01b\r\n", 51) +
      "NoColon\r\nX Blank: 1\r\n: nameless\r\nX-Good: ok\r\n\r\nbody";
  std::unique_ptr<ScriptedPeer> session = sessionServer(kSession, headers);
  HostedRequest request("/Morvane/zdb-get.exe");
  request.header("cookie", sessionCookie(kSession));
  EXPECT_EQ(request.call(), REQ_PROCEED);
  EXPECT_EQ(request.headers.size(), 2u);
  EXPECT_EQ(request.responseHeader("Content-type"), "text/html");
  EXPECT_EQ(request.responseHeader("X-Good"), "ok");
  EXPECT_EQ(request.body, "body");
}

TEST_F(PluginTest, ARequestBeyondTheLimitsOrWithoutAReadableLengthIsRefusedBeforeAnythingIsSent) {
  ScopedEnv bytes("MORVANE_MAX_REQUEST_BYTES", "16");
  ScopedEnv pairs("MORVANE_MAX_VARIABLES", "2");
  const struct {
    const char* name;
    std::string query;
    std::string posted;
    std::string length;  // the content-length header; "chunked" for a body in chunks
    int status;
    const char* reason;
  } cases[] = {
      {"a query longer than a request may be", "WIT_template=a-long-name", "", "", 413,
       "Request Entity Too Large"},
      {"a body that announces more", "", "b=0123456789abcdef", "18", 413, "Request Entity Too Large"},
      {"more pairs than a request may bring", "a=1&b=2&c=3", "", "", 413, "Request Entity Too Large"},
      {"a length beyond 32 bits", "", "b=1", "4294967297", 413, "Request Entity Too Large"},
      {"a length beyond counting", "", "b=1", "99999999999999999999999", 413, "Request Entity Too Large"},
      {"a body in chunks that brings more", "", "b=0123456789abcdef", "chunked", 413,
       "Request Entity Too Large"},
      {"a length that is no number", "", "b=1", "3abc", 400, "Bad Request"},
      {"a negative length", "", "b=1", "-3", 400, "Bad Request"},
      {"an empty length", "", "b=1", "", 400, "Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ScriptedPeer> session = sessionServer(kSession, "Content-type: text/html\r\n\r\npage");
    HostedRequest request("/Morvane/zdb-get.exe");
    request.header("cookie", sessionCookie(kSession));
    if (!c.query.empty()) request.query(c.query);
    if (!c.posted.empty()) {
      request.method("POST").posted(c.posted);
      if (c.length == "chunked") {
        request.header("transfer-encoding", "chunked");
      } else {
        request.header("content-length", c.length);
      }
    }
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.status, c.status);
    EXPECT_EQ(request.reason, c.reason);
    EXPECT_EQ(request.body, errorDocument(2007, "Syntax error."));
    EXPECT_EQ(request.starts, 1);
    EXPECT_EQ(session->received(), "");
  }
}

// A body in chunks has no length; it is read to its end. Header names are the web server's, never decoded.
TEST_F(PluginTest, ABodyInChunksAndHeaderNamesAsTheyCame) {
  std::unique_ptr<ScriptedPeer> session = sessionServer(kSession, "Content-type: text/html\r\n\r\npage");
  HostedRequest request("/Morvane/zdb-get.exe");
  request.method("POST")
      .header("cookie", sessionCookie(kSession))
      .header("transfer-encoding", "chunked")
      .header("%57%49%54_env", "x")
      .posted("b=2&WIT_template=t");
  EXPECT_EQ(request.call(), REQ_PROCEED);
  EXPECT_EQ(request.body, "page");
  const std::string sent = session->received();
  EXPECT_NE(sent.find("UVAR b\r\n2\n#\r\n"), std::string::npos) << sent;
  EXPECT_NE(sent.find("SVAR template\r\nt\n#\r\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("SVAR env"), std::string::npos) << sent;
  EXPECT_NE(sent.find("UVAR %57%49%54_env\r\nx\n#\r\n"), std::string::npos) << sent;
}

TEST_F(PluginTest, ErrorPagesAtMostOneARequest) {
  {
    SCOPED_TRACE("a logout without a session");
    HostedRequest request("/Morvane/zdb-logout.exe");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    expectErrorHeaders(request);
    // Unlike a session that has ended, a logout without a session leaves the browser's cookies
    // alone.
    EXPECT_EQ(request.headerValues("Set-Cookie"), std::vector<std::string>{});
    EXPECT_EQ(request.body, errorDocument(2004, "Already logged out."));
  }
  {
    SCOPED_TRACE("a session that has ended");
    HostedRequest request("/Morvane/zdb-get.exe");
    // No peer listens for this id, and a missing pipe is taken as the end of the session, not as a
    // server out of reach.
    request.header("cookie", sessionCookie(999999));
    EXPECT_EQ(request.call(), REQ_PROCEED);
    expectSessionGone(request);
  }
  {
    SCOPED_TRACE("a stolen id without its key");
    std::unique_ptr<ScriptedPeer> session =
        sessionServer(kSession, "never sent", "430 You cannot use this command at this time.\r\n");
    HostedRequest request("/Morvane/zdb-get.exe");
    request.header("cookie", sessionCookie(kSession));
    EXPECT_EQ(request.call(), REQ_PROCEED);
    // The browser gets the same page and the same expired cookies as for an ended session, so the
    // answer does not reveal that the id is in use.
    expectSessionGone(request);
    // After the refusal not even "EXEC" may follow: no variable of this request reaches somebody
    // else's session.
    EXPECT_EQ(session->received(), "SESS 4242\r\n");
  }
  {
    SCOPED_TRACE("a cancelled public-session request");
    std::unique_ptr<ScriptedPeer> service = publicService("QUEUED 1\r\nCANCEL 1\r\n");
    HostedRequest request("/Morvane/zdb-get.exe");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    expectErrorHeaders(request);
    EXPECT_EQ(request.body, kContactPage);
  }
  {
    SCOPED_TRACE("a session that hangs up in the dialogue");
    std::unique_ptr<ScriptedPeer> session = ScriptedPeer::pipe(kSession);
    // The peer accepts the session and then hangs up, before "EXEC" is answered. The session was
    // there, so the page is that of code 2003 and not the one for a session that has ended.
    session->greet(kSessionIdPrompt).on("SESS", kInputCommand, true);
    session->start();
    HostedRequest request("/Morvane/zdb-get.exe");
    request.header("cookie", sessionCookie(kSession));
    EXPECT_EQ(request.call(), REQ_PROCEED);
    expectErrorHeaders(request);
    EXPECT_EQ(request.body, kContactPage);
  }
  {
    SCOPED_TRACE("a dispatcher that cannot be reached");
    // This replaces the services for the rest of the test, so a block that needs a working one has
    // to set it again.
    installation_.setServices(unusedPort(), unusedPort());
    HostedRequest request("/Morvane/zdb-login.exe");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    expectErrorHeaders(request);
    EXPECT_EQ(request.body, kContactPage);
  }
}

TEST_F(PluginTest, TheServersOwnPagesKeepTheirStatus) {
  {
    SCOPED_TRACE("the dispatcher's refusal");
    std::unique_ptr<ScriptedPeer> dispatcher = ScriptedPeer::dispatcher(installation_);
    dispatcher->greet(
        "550-The Morvane server cannot serve any additional users\r\n550 at this time.\r\n"
        "Content-type: text/html\r\nPragma: no-cache\r\n\r\n" +
        std::string(kRefusalPage));
    dispatcher->hangUpAfterGreeting();
    dispatcher->start();
    HostedRequest request("/Morvane/zdb-login.exe");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.status, 500);
    EXPECT_EQ(request.reason, "No More Connections");
    EXPECT_EQ(request.responseHeader("Pragma"), "no-cache");
    EXPECT_EQ(request.body, kRefusalPage);
    EXPECT_EQ(request.starts, 1);
  }
  {
    SCOPED_TRACE("a failed login step");
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::dispatcher(installation_);
    server->greet(kGreeting)
        .on("LGIN", "431 No such environment.\r\n")
        .on("GMSG", std::string(kErrorPageReply) + "Content-type: text/html\r\n\r\n<html>3005</html>", true);
    server->start();
    HostedRequest request("/Morvane/zdb-login.exe");
    request.query("WIT_env=none");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.status, 500);
    EXPECT_EQ(request.reason, "Server Error");
    EXPECT_EQ(request.body, "<html>3005</html>");
    EXPECT_EQ(server->received(), "LGIN none\r\nGMSG\r\n");
  }
}

TEST_F(PluginTest, IoRequestsAnswerWithHeadersOfTheirOwn) {
  const std::string path = installation_.tempFile("note");
  {
    SCOPED_TRACE("w");
    HostedRequest request("/Morvane/zdb-io.exe");
    request.query("WIT_do=w&WIT_fn=note&WIT_sc=12&WIT_content=hello+there");
    request.header("cookie", sessionWithKey(12));
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(request.headerValues("Set-Cookie"), std::vector<std::string>{sessionCookie(12) + "; path=/"});
    // As the CGI programs answer it: plain text, and the name alone, never the installation's folders.
    EXPECT_EQ(request.responseHeader("Content-type"), "text/plain");
    EXPECT_EQ(request.body, "filename=note\n");
    EXPECT_EQ(readWholeFile(path), "hello there");
  }
  {
    SCOPED_TRACE("c");
    HostedRequest request("/Morvane/zdb-io.exe");
    request.query("WIT_do=c&WIT_fn=note");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(request.headerValues("Set-Cookie"), std::vector<std::string>{});
    // Anybody may write such a file, so it is read back as text, never as a page of the site.
    EXPECT_EQ(request.responseHeader("Content-type"), "text/plain");
    EXPECT_EQ(request.body, "hello there");
  }
  {
    SCOPED_TRACE("d");
    HostedRequest request("/Morvane/zdb-io.exe");
    request.query("WIT_do=d&WIT_fn=note&WIT_sc=12");
    request.header("cookie", sessionWithKey(12));
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.status, 200);
    EXPECT_EQ(request.starts, 1);
    EXPECT_EQ(request.headerValues("Set-Cookie"), std::vector<std::string>{sessionCookie(12) + "; path=/"});
    EXPECT_EQ(request.body, "");
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  {
    SCOPED_TRACE("c of a file that is not there");
    HostedRequest request("/Morvane/zdb-io.exe");
    request.query("WIT_do=c&WIT_sc=12");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    expectSessionGone(request);
  }
  {
    SCOPED_TRACE("c of a session's first page");
    writeWholeFile(installation_.tempFile("morvane-homepage.12"), "<html>first</html>");
    HostedRequest request("/Morvane/zdb-io.exe");
    request.query("WIT_do=c&WIT_sc=12");
    EXPECT_EQ(request.call(), REQ_PROCEED);
    EXPECT_EQ(request.responseHeader("Content-type"), "text/html");
    EXPECT_EQ(request.body, "<html>first</html>");
  }
}

TEST_F(PluginTest, ManyThreadsAtOnceKeepTheirRequestsApart) {
  constexpr int kThreads = 16;
  constexpr int kRounds = 25;
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
        const std::string name = "f" + std::to_string(t) + "-" + std::to_string(round);
        const std::string content = "content+of+" + name;
        HostedRequest write("/Morvane/zdb-io.exe");
        write.query("WIT_do=w&WIT_fn=" + name + "&WIT_content=" + content);
        write.call();
        HostedRequest read("/Morvane/zdb-io.exe");
        read.query("WIT_do=c&WIT_fn=" + name + "&WIT_sc=" + std::to_string(t + 1));
        read.header("cookie", sessionWithKey(t + 1));
        read.call();
        if (read.body != "content of " + name ||
            read.headerValues("Set-Cookie") != std::vector<std::string>{sessionCookie(t + 1) + "; path=/"}) {
          failures[t] = name + ": " + read.body;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

TEST(PluginExportsTest, OnlyTheEntryAndItsRecognitionLeaveThePlugin) {
  EXPECT_TRUE(Plugin::exports("NSMorvaneAuthTransProc"));
  EXPECT_TRUE(Plugin::exports("IsMorvaneAPIRequest"));
  EXPECT_FALSE(Plugin::exports("_ZN6String6appendEPKc"));
}

}  // namespace
