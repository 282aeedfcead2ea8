// The get and logout programs run as CGI processes against stand-ins for a session's connection server on
// its named pipe and for the dispatcher's public-session service: the exact lines, the relayed pages, the
// session key and its refusal, ended sessions, public sessions and broken connections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"

namespace {

constexpr int kSession = 4242;
constexpr const char* kKey = "00ff11ee22dd33cc44bb55aa66997788";
constexpr const char* kPage = "Content-type: text/html\r\n\r\n<html>page\r\n\n\r</html>";

const std::string kContactPage =
    expectedErrorPage(2003, "Unable to contact Morvane server.<br>Please contact the server administrator.");

class RequestTest : public ::testing::Test {
 protected:
  ProgramResult run(const char* program, const std::vector<std::string>& variables, ProgramRun how = {}) {
    return installation_.runCgi(program, variables, how);
  }
  static std::string cookie(int id, const char* key) {
    std::string text = "HTTP_COOKIE=theme=dark; MV_SES_ID_" + cookieHost() + "=" + std::to_string(id);
    if (key != nullptr) text += "; MV_SES_KEY_" + cookieHost() + "=" + key;
    return text;
  }
  // A connection server on the pipe of session id that serves every request with page.
  static std::unique_ptr<ScriptedPeer> sessionServer(int id, const std::string& replies,
                                                     const std::string& page) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::pipe(id);
    server->greet(kSessionIdPrompt)
        .on("SESS", kInputCommand)
        .on("EXEC", kRequestVariables)
        .on("LGOT", kRequestVariables)
        .on("SVAR", kRequestVariables)
        .on("UVAR", kRequestVariables)
        .on("DONE", replies + page, true);
    return server;
  }
  std::unique_ptr<ScriptedPeer> publicService(const std::string& answer) {
    return publicSessionService(installation_, answer);
  }
  std::string pipePath(int id) const {
    return installation_.location() + "run/pipe/MORVANE/" + std::to_string(id);
  }

  FrontendInstallation installation_;
};

TEST_F(RequestTest, GetDialogueAndPageByteForByte) {
  std::string page = kPage;
  for (int i = 0; i < 2500; ++i) page.push_back(static_cast<char>(255 - i % 256));
  std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kGetReplies, page);
  server->start();

  ProgramResult result =
      run("zdb-get.exe", {"REQUEST_METHOD=GET",
                          "QUERY_STRING=WIT_template=tm%2Fmenu&q=a+b&q=%FC&WIT_oid=Shop%3A%3AP%3A%3A42",
                          cookie(kSession, kKey)});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, page);
  EXPECT_EQ(server->received(), std::string("SESS 4242 ") + kKey +
                                    "\r\nEXEC\r\n"
                                    "SVAR template\r\ntm%2Fmenu\n#\r\n"
                                    "SVAR oid\r\nShop%3A%3AP%3A%3A42\n#\r\n"
                                    "UVAR q\r\na+b\n#\r\n"
                                    "UVAR q\r\n%FC\n#\r\n"
                                    "DONE\r\n");
}

TEST_F(RequestTest, SessionWithoutKeyCookieSendsTheIdAlone) {
  std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kGetReplies, kPage);
  server->start();
  ProgramResult result =
      run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie(kSession, nullptr)});
  EXPECT_EQ(result.out, kPage);
  EXPECT_EQ(server->received(), "SESS 4242\r\nEXEC\r\nDONE\r\n");
}

TEST_F(RequestTest, LongValuesAndNamesThatCannotTravel) {
  const std::string letters(71, 'x');
  std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kGetReplies, kPage);
  server->start();
  // A name with a blank, a line end or nothing at all cannot stand on a "UVAR" line; it is left out.
  ProgramResult result =
      run("zdb-get.exe",
          {"REQUEST_METHOD=GET",
           "QUERY_STRING=v=" + letters + "&a+b=1&c%0Dd=2&%00=3&ok=4&empty=", cookie(kSession, kKey)});
  EXPECT_EQ(result.out, kPage);
  EXPECT_EQ(server->received(), std::string("SESS 4242 ") + kKey + "\r\nEXEC\r\nUVAR v\r\n" + letters +
                                    "\n\n#\r\nUVAR ok\r\n4\n#\r\nUVAR empty\r\n\n#\r\nDONE\r\n");
}

TEST_F(RequestTest, RefusedSessionExpiresBothCookiesAndLeavesTheSessionAlone) {
  for (const char* program : {"zdb-get.exe", "zdb-logout.exe"}) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::pipe(kSession);
    server->greet(kSessionIdPrompt).on("SESS", kCannotUse);
    server->start();

    ProgramResult result =
        run(program, {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_html=/", cookie(kSession, kKey)});

    EXPECT_EQ(maskDate(result.out), expiredCookies() + expectedErrorPage(2005, "Timeout occured."))
        << program;
    EXPECT_EQ(result.status, 0) << program << result.err;
    // Nothing after the refused line, no "EXIT": the front end just goes, and the session waits on.
    EXPECT_EQ(server->received(), std::string("SESS 4242 ") + kKey + "\r\n") << program;
    EXPECT_TRUE(server->clientClosed()) << program;
  }
}

TEST_F(RequestTest, EndedSessionAndMissingCookie) {
  // No connection server has the session's pipe any more.
  for (const char* program : {"zdb-get.exe", "zdb-logout.exe"}) {
    ProgramResult ended = run(program, {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie(kSession, kKey)});
    EXPECT_EQ(maskDate(ended.out), expiredCookies() + expectedErrorPage(2005, "Timeout occured.")) << program;
    EXPECT_EQ(ended.status, 1) << program;
  }
  // A logout without a session cookie, and a program name that selects no kind.
  std::filesystem::create_symlink("zdb-login.exe", installation_.program("zdb-other.exe"));
  for (const char* program : {"zdb-logout.exe", "zdb-other.exe"}) {
    ProgramResult loggedOut = run(program, {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_html=/"});
    EXPECT_EQ(maskDate(loggedOut.out), expectedErrorPage(2004, "Already logged out.")) << program;
    EXPECT_EQ(loggedOut.status, 1) << program;
  }
}

TEST_F(RequestTest, LogoutDialogue) {
  const struct {
    const char* query;
    const char* lines;
  } cases[] = {
      {"WIT_html=/bye.html&x=1",
       "LGOT /bye.html\r\nSVAR html\r\n%2Fbye%2Ehtml\n#\r\nUVAR x\r\n1\n#\r\nDONE\r\n"},
      {"", "LGOT\r\nDONE\r\n"},
      // A page name that would break the command line is not used; as a value block it travels safely.
      {"WIT_html=/a%0D%0AEXIT", "LGOT\r\nSVAR html\r\n%2Fa%0D%0AEXIT\n#\r\nDONE\r\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kLogoutReplies, kPage);
    server->start();
    ProgramResult result =
        run("zdb-logout.exe",
            {"REQUEST_METHOD=GET", std::string("QUERY_STRING=") + c.query, cookie(kSession, kKey)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kPage) << c.query;
    EXPECT_EQ(server->received(), std::string("SESS 4242 ") + kKey + "\r\n" + c.lines) << c.query;
  }
}

TEST_F(RequestTest, RefusedLogoutPageRelaysTheServersErrorPage) {
  const std::string errorPage = "Content-type: text/html\r\n\r\n<h2>3002 : syntax</h2>\r\n";
  std::unique_ptr<ScriptedPeer> server = ScriptedPeer::pipe(kSession);
  // The server answers a malformed "LGOT" with its refusal and the error page at once, and ends.
  server->greet(kSessionIdPrompt).on("SESS", kInputCommand).on("LGOT", kCannotUse + errorPage, true);
  server->start();
  ProgramResult result =
      run("zdb-logout.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_html=a+b", cookie(kSession, kKey)});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, errorPage);
  EXPECT_EQ(server->received(), std::string("SESS 4242 ") + kKey + "\r\nLGOT a b\r\n");
}

TEST_F(RequestTest, GetWithoutCookieUsesAPublicSession) {
  std::unique_ptr<ScriptedPeer> session = sessionServer(4243, kGetReplies, kPage);
  session->start();
  std::unique_ptr<ScriptedPeer> service = publicService("QUEUED \nUSE 4243\n");

  // A key cookie without its session cookie has nothing to do with the public session.
  ProgramResult result = run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_template=tm%2Fmenu",
                                             "HTTP_COOKIE=MV_SES_KEY_" + cookieHost() + "=" + kKey});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kPage);
  EXPECT_EQ(service->received(), "REQUESTSESSION\r\n");
  EXPECT_EQ(session->received(), "SESS 4243\r\nEXEC\r\nSVAR template\r\ntm%2Fmenu\n#\r\nDONE\r\n");
}

TEST_F(RequestTest, PublicSessionThatIsNotHadGivesPage2003) {
  const struct {
    const char* answer;
    std::string page;
  } cases[] = {
      {"QUEUED \nCANCEL \n", kContactPage},
      {"BUSY\n", kContactPage},
      {"QUEUED \n", kContactPage},
      // The service went before it even queued the request: the dialogue was cut short.
      {"", expectedErrorPage(2006, "Unexpected eof.")},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScriptedPeer> service = publicService(c.answer);
    ProgramResult result = run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING="});
    EXPECT_EQ(maskDate(result.out), c.page) << c.answer;
    EXPECT_EQ(result.status, 1) << c.answer;
    EXPECT_EQ(service->received(), "REQUESTSESSION\r\n") << c.answer;
  }
  // No public-session service at all, as long as the dispatcher runs no pool.
  installation_.setServices(unusedPort(), unusedPort());
  ProgramResult closed = run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING="});
  EXPECT_EQ(maskDate(closed.out), kContactPage);
  EXPECT_EQ(closed.status, 1);
}

TEST_F(RequestTest, BrokenPipesAndDialogues) {
  // A pipe path that cannot be opened at all.
  std::filesystem::create_directories(installation_.location() + "run/pipe/MORVANE");
  std::filesystem::create_symlink(std::to_string(kSession), pipePath(kSession));
  ProgramResult unopenable =
      run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie(kSession, kKey)});
  EXPECT_EQ(maskDate(unopenable.out), expectedErrorPage(2007, "Syntax error."));
  EXPECT_EQ(unopenable.status, 1);
  std::filesystem::remove(pipePath(kSession));

  // The session's server goes before its greeting.
  std::unique_ptr<ScriptedPeer> silent = ScriptedPeer::pipe(kSession);
  silent->hangUpAfterGreeting().start();
  ProgramResult noGreeting =
      run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie(kSession, kKey)});
  EXPECT_EQ(maskDate(noGreeting.out), expectedErrorPage(2006, "Unexpected eof."));
  EXPECT_EQ(noGreeting.status, 1);
  silent.reset();

  // A greeting that refuses: what follows it is the server's own page.
  std::unique_ptr<ScriptedPeer> refusing = ScriptedPeer::pipe(kSession);
  refusing->greet(std::string("421 busy\r\n") + kPage).hangUpAfterGreeting().start();
  ProgramResult refused = run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie(kSession, kKey)});
  EXPECT_EQ(refused.out, kPage);
  EXPECT_EQ(refused.status, 1);
  refusing.reset();

  // The server goes in the middle of the dialogue, before anything has reached the browser.
  std::unique_ptr<ScriptedPeer> lost = ScriptedPeer::pipe(kSession);
  lost->greet(kSessionIdPrompt).on("SESS", kInputCommand).on("EXEC", "", true).start();
  ProgramResult cutShort =
      run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie(kSession, kKey)});
  EXPECT_EQ(maskDate(cutShort.out), expectedErrorPage(2006, "Unexpected eof."));
  EXPECT_EQ(cutShort.status, 1);
  EXPECT_EQ(lost->received(), std::string("SESS 4242 ") + kKey + "\r\nEXEC\r\n");
}

// What a request may bring is limited by the front end's settings; a request that brings more is answered
// with 413 at once, and no server hears of it (there is none here to hear).
TEST_F(RequestTest, ARequestThatBringsTooMuchIsRefusedBeforeAnythingIsSent) {
  const std::string tooLarge =
      "Status: 413 Request Entity Too Large\r\n" + expectedErrorPage(2007, "Syntax error.");
  const std::string limits[] = {"MORVANE_MAX_REQUEST_BYTES=64", "MORVANE_MAX_VARIABLES=3",
                                "MORVANE_MAX_VALUE_BYTES=16"};
  const struct {
    const char* name;
    std::vector<std::string> variables;
    std::string input;
  } cases[] = {
      {"a query string longer than a request may be",
       {"REQUEST_METHOD=GET", "QUERY_STRING=q=" + std::string(63, 'a')},
       ""},
      {"a posted form that announces more", {"REQUEST_METHOD=POST", "CONTENT_LENGTH=100000000"}, "q=1"},
      {"a posted form that brings more than it may",
       {"REQUEST_METHOD=POST", "CONTENT_LENGTH=not-a-number"},
       "q=" + std::string(100, 'a')},
      {"one variable too many", {"REQUEST_METHOD=GET", "QUERY_STRING=a=1&b=2&c=3&d=4"}, ""},
      {"a value too long", {"REQUEST_METHOD=GET", "QUERY_STRING=a=" + std::string(17, 'v')}, ""},
      {"a name too long", {"REQUEST_METHOD=GET", "QUERY_STRING=" + std::string(17, 'n') + "=1"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> variables(std::begin(limits), std::end(limits));
    variables.insert(variables.end(), c.variables.begin(), c.variables.end());
    variables.push_back(cookie(kSession, kKey));
    ProgramRun how;
    how.input = c.input;
    ProgramResult result = run("zdb-get.exe", variables, how);
    EXPECT_EQ(maskDate(result.out), tooLarge) << c.name;
    EXPECT_NE(result.err.find("zdb-get.exe: RequestTooLargeException"), std::string::npos)
        << c.name << result.err;
  }

  // Right at the limits the request goes through.
  std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kGetReplies, kPage);
  server->start();
  std::vector<std::string> variables(std::begin(limits), std::end(limits));
  variables.insert(
      variables.end(),
      {"REQUEST_METHOD=GET", "QUERY_STRING=a=" + std::string(16, 'v') + "&b=2&c=3", cookie(kSession, kKey)});
  ProgramResult result = run("zdb-get.exe", variables);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kPage);
}

// An answer that announces its length and ends before it was cut off on the way (its connection server died):
// the front end relays what came, says so in the web server's error log and ends in failure, so that the web
// server fails the response rather than passing it as complete.
TEST_F(RequestTest, AnAnswerThatEndsShortOfItsLengthFailsTheRequest) {
  const std::string body(100, 'b');
  const struct {
    const char* name;
    std::string answer;
    bool whole;
  } cases[] = {
      {"whole", "Content-type: image/png\r\nContent-Length: 100\r\n\r\n" + body, true},
      {"short", "Content-type: image/png\r\nContent-Length: 100\r\n\r\n" + body.substr(0, 40), false},
      {"short, the name in any case",
       "Content-type: image/png\r\ncontent-length:100\r\n\r\n" + body.substr(0, 99), false},
      {"cut off in the header lines", "Content-type: image/png\r\nContent-Length: 100\r\n", false},
      {"without a length", "Content-type: text/html\r\n\r\n" + body.substr(0, 10), true},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kGetReplies, c.answer);
    server->start();
    ProgramResult result =
        run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_oid=a", cookie(kSession, kKey)});
    EXPECT_EQ(result.out, c.answer) << c.name;
    if (c.whole) {
      EXPECT_EQ(result.status, 0) << c.name << result.err;
      EXPECT_EQ(result.err, "") << c.name;
    } else {
      EXPECT_NE(result.status, 0) << c.name;
      EXPECT_NE(result.err.find("zdb-get.exe: UnexpectedEofException: the answer ended after"),
                std::string::npos)
          << c.name << result.err;
    }
  }
}

// A front end whose browser has gone (the web server closed its output) stops at once instead of reading
// the whole answer for nobody, and says why in the error log.
TEST_F(RequestTest, TheFrontEndStopsWhenItsClientHasGone) {
  const std::string page = "Content-type: text/html\r\n\r\n" + std::string(4 << 20, 'p');
  std::unique_ptr<ScriptedPeer> server = sessionServer(kSession, kGetReplies, page);
  server->start();
  ProgramRun gone;
  gone.outputReaderGone = true;
  ProgramResult result =
      run("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_template=t", cookie(kSession, kKey)}, gone);
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.err.find("zdb-get.exe: ClientGoneException"), std::string::npos) << result.err;
}

}  // namespace
