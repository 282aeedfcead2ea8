// The login program run as a CGI process against a stand-in for the dispatcher's connection server: the
// exact lines it sends, the first page it relays, the failed steps, the dispatcher's refusal, a computer
// name that resolves nowhere and posted forms.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>
#include <thread>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"
#include "lib/platform/Socket.h"

namespace {

class LoginTest : public ::testing::Test {
 protected:
  ProgramResult login(const std::vector<std::string>& variables, ProgramRun how = {}) {
    return installation_.runCgi("zdb-login.exe", variables, how);
  }
  // A connection server that logs everybody in and sends page as the first page.
  std::unique_ptr<ScriptedPeer> acceptingServer(const std::string& page) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::dispatcher(installation_);
    server->greet(kGreeting)
        .on("LGIN", kUseridPrompt)
        .on("USER", kLoginVariables)
        .on("SVAR", kLoginVariables)
        .on("DONE", kLoginReplies + page, true);
    listenAsDispatcher(*server);
    return server;
  }
  void listenAsDispatcher(ScriptedPeer& server) { server.start(); }

  FrontendInstallation installation_;
};

TEST_F(LoginTest, DialogueAndFirstPageByteForByte) {
  std::string page =
      "Content-type: text/html\r\nSet-Cookie: MV_SES_ID_" + cookieHost() +
      "=4242; path=/\r\nSet-Cookie: MV_SES_KEY_" + cookieHost() +
      "=00ff11ee22dd33cc44bb55aa66997788; path=/; HttpOnly\r\nStatus: 302 Moved Temporarily\r\n" +
      "Location: http://www:81/index.html\r\n\r\n";
  // Bytes that a translating output would change, and more than one chunk of them.
  for (int i = 0; i < 3000; ++i) page.push_back(static_cast<char>(i % 256));
  std::unique_ptr<ScriptedPeer> server = acceptingServer(page);

  ProgramResult result =
      login({"REQUEST_METHOD=GET", "QUERY_STRING=WIT_env=shop&WIT_userid=alice&WIT_passwd=s%20cret&q=1",
             "HTTP_HOST=www:81", "MORVANE_SITE_HOSTS=www", "REMOTE_ADDR=10.0.0.7",
             "HTTP_COOKIE=MV_SES_ID_" + cookieHost() + "=99"});

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, page);
  // Every system variable goes as a value block; user variables do not go with a login.
  EXPECT_EQ(server->received(),
            "LGIN shop\r\nUSER alice s cret\r\n"
            "SVAR serverUrl\r\nhttp%3A%2F%2Fwww%3A81\n#\r\n"
            "SVAR clientName\r\n10%2E0%2E0%2E7\n#\r\n"
            "SVAR clientAddress\r\n10%2E0%2E0%2E7\n#\r\n"
            "SVAR env\r\nshop\n#\r\n"
            "SVAR userid\r\nalice\n#\r\n"
            "SVAR passwd\r\ns+cret\n#\r\n"
            "DONE\r\n");
}

TEST_F(LoginTest, CommandLinesByWhatIsGiven) {
  const struct {
    const char* query;
    const char* lines;
  } cases[] = {
      {"", "LGIN\r\nUSER - -\r\n"},
      {"WIT_passwd=pw", "LGIN\r\nUSER - pw\r\n"},
      {"WIT_userid=al", "LGIN\r\nUSER al -\r\n"},
      {"WIT_env=&WIT_userid=&WIT_passwd=", "LGIN\r\nUSER - -\r\n"},
      {"WIT_env=a+b&WIT_userid=al&WIT_passwd=one+two", "LGIN a b\r\nUSER al one two\r\n"},
      // A value that would start a command line of its own is not used.
      {"WIT_env=shop%0D%0AEXIT", "LGIN\r\nUSER - -\r\n"},
      {"WIT_userid=a%0Db&WIT_passwd=pw", "LGIN\r\nUSER - pw\r\n"},
      {"WIT_userid=al&WIT_passwd=p%0AEXIT", "LGIN\r\nUSER al -\r\n"},
      // The server would take a password's words for the user id, and log them: no account has such an id.
      {"WIT_userid=+&WIT_passwd=my+secret", "LGIN\r\nUSER\r\n"},
      {"WIT_userid=al+x&WIT_passwd=pw", "LGIN\r\nUSER\r\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScriptedPeer> server = acceptingServer("Content-type: text/html\r\n\r\nhome");
    ProgramResult result = login({"REQUEST_METHOD=GET", std::string("QUERY_STRING=") + c.query});
    EXPECT_EQ(result.out, "Content-type: text/html\r\n\r\nhome") << c.query;
    std::string received = server->received();
    EXPECT_EQ(received.substr(0, std::string(c.lines).size()), c.lines) << c.query;
    // Inside a value block the same text travels encoded, where it cannot be a command.
    EXPECT_EQ(received.find("EXIT\r\n"), std::string::npos) << c.query;
  }
}

TEST_F(LoginTest, FailedStepRelaysTheServersErrorPage) {
  const std::string errorPage =
      "Content-type: text/html\r\n\r\n<html><body><h1>Morvane error</h1>\r\n<h2>3006 : no such "
      "environment</h2>"
      "</body></html>\r\n";
  const struct {
    const char* failingCommand;
    const char* refusal;
    const char* lines;
  } cases[] = {
      {"LGIN", "432 No such config-file.\r\n", "LGIN nope\r\nGMSG\r\n"},
      {"USER", kCannotUse, "LGIN nope\r\nUSER x y\r\nGMSG\r\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::dispatcher(installation_);
    server->greet(kGreeting).on(c.failingCommand, c.refusal).on("LGIN", kUseridPrompt);
    server->on("GMSG", kErrorPageReply + errorPage, true);
    listenAsDispatcher(*server);
    ProgramResult result =
        login({"REQUEST_METHOD=GET", "QUERY_STRING=WIT_env=nope&WIT_userid=x&WIT_passwd=y"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, errorPage);
    EXPECT_EQ(server->received(), c.lines);
  }
}

TEST_F(LoginTest, DispatcherRefusalReachesTheBrowserUnchanged) {
  const std::string page =
      "Content-type: text/html\r\nCache-control: no-cache\r\nPragma: no-cache\r\nAge: 0\r\n"
      "Expires: Thu, 01 Dec 1994 16:00:00 GMT\r\n\r\n<HTML>\r\n<HEAD><TITLE>Morvane: Too many "
      "users</TITLE></HEAD>\r\n"
      "<BODY>\r\nThe Morvane server cannot serve any additional users at this time.\r\n<P>\r\n"
      "Please try again later.\r\n</BODY>\r\n</HTML>\r\n";
  std::unique_ptr<ScriptedPeer> server = ScriptedPeer::dispatcher(installation_);
  server->greet("550-The Morvane server cannot serve any additional users\r\n550 at this time.\r\n" + page)
      .hangUpAfterGreeting();
  listenAsDispatcher(*server);

  ProgramResult result = login({"REQUEST_METHOD=GET", "QUERY_STRING=WIT_userid=al"});

  EXPECT_EQ(result.out, page);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("MaxConnectException"), std::string::npos) << result.err;
  EXPECT_EQ(server->received(), "");
}

TEST_F(LoginTest, ConnectionFailuresGiveTheirPages) {
  // Nobody listens on the dispatcher's port.
  ProgramResult unreachable = login({"REQUEST_METHOD=GET", "QUERY_STRING="});
  EXPECT_EQ(maskDate(unreachable.out),
            expectedErrorPage(
                2003, "Unable to contact Morvane server.<br>Please contact the server administrator."));
  EXPECT_EQ(unreachable.status, 1);

  // The connection ends before the greeting.
  std::unique_ptr<ScriptedPeer> silent = ScriptedPeer::dispatcher(installation_);
  silent->hangUpAfterGreeting();
  listenAsDispatcher(*silent);
  ProgramResult noGreeting = login({"REQUEST_METHOD=GET", "QUERY_STRING="});
  EXPECT_EQ(maskDate(noGreeting.out), expectedErrorPage(2006, "Unexpected eof."));
  EXPECT_EQ(noGreeting.status, 1);

  // The connection ends in the middle of the dialogue, before anything has reached the browser.
  std::unique_ptr<ScriptedPeer> lost = ScriptedPeer::dispatcher(installation_);
  lost->greet(kGreeting).on("LGIN", kUseridPrompt).on("USER", "", true);
  listenAsDispatcher(*lost);
  ProgramResult cutShort = login({"REQUEST_METHOD=GET", "QUERY_STRING="});
  EXPECT_EQ(maskDate(cutShort.out), expectedErrorPage(2006, "Unexpected eof."));
  EXPECT_EQ(cutShort.status, 1);
  EXPECT_NE(cutShort.err.find("UnexpectedEofException"), std::string::npos) << cutShort.err;
  EXPECT_EQ(lost->received(), "LGIN\r\nUSER - -\r\n");
}

TEST_F(LoginTest, PostedForms) {
  const struct {
    const char* method;
    const char* length;  // null: CONTENT_LENGTH not set
    const char* body;
    const char* userLine;
  } cases[] = {
      {"POST", "28", "WIT_userid=bob&WIT_passwd=pw", "USER bob pw\r\n"},
      {"POST", "31", "WIT_userid=bob\r\nWIT_passwd=pw\r\n", "USER bob -\r\n"},
      {"POST", "14", "WIT_userid=bobEXTRA", "USER bob -\r\n"},
      {"POST", "0", "WIT_userid=bob", "USER - -\r\n"},
      {"POST", nullptr, "WIT_userid=bob", "USER - -\r\n"},
      {"post", "14", "WIT_userid=bob", "USER - -\r\n"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ScriptedPeer> server = acceptingServer("Content-type: text/html\r\n\r\nhome");
    std::vector<std::string> variables = {std::string("REQUEST_METHOD=") + c.method};
    if (c.length != nullptr) variables.push_back(std::string("CONTENT_LENGTH=") + c.length);
    // The web server keeps standard input open after the body: only the announced length may be read.
    ProgramRun how;
    how.input = c.body;
    how.keepInputOpen = true;
    ProgramResult result = login(variables, how);
    EXPECT_EQ(result.status, 0) << c.body << result.err;
    EXPECT_EQ(result.out, "Content-type: text/html\r\n\r\nhome") << c.body;
    std::string received = server->received();
    EXPECT_EQ(received.substr(0, 6 + std::string(c.userLine).size()), std::string("LGIN\r\n") + c.userLine)
        << c.body;
  }
}

}  // namespace
