// When the front end sends what: a peer on a real socket that holds back each reply until it has seen what
// the front end must send without waiting for it, and that watches for a while that nothing comes before a
// reply the front end has to read first. The bytes on the wire are compared whole, on the way to the server
// and on the way back; refusals must end the dialogue exactly where they did.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace {

constexpr int kSession = 4343;
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
constexpr const char* kPage = "Content-type: text/html\r\n\r\n<html>turns</html>";
// Long enough for a front end that would send ahead to have done so; a front end that waits sends nothing.
constexpr int kQuietMilliseconds = 300;
constexpr int kPatienceMilliseconds = 20000;

// One accepted connection, read as it arrives.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { ::close(fd_); }

  // Reads until what has arrived since the last take ends with end; false when the time runs out first.
  bool readUntil(const std::string& end) {
    while (fresh_.size() < end.size() || fresh_.compare(fresh_.size() - end.size(), end.size(), end) != 0) {
      if (!readSome(kPatienceMilliseconds)) return false;
    }
    return true;
  }
  // True when nothing arrives for a while.
  bool staysQuiet() { return !readSome(kQuietMilliseconds); }
  // True when the client closes its side without sending anything more.
  bool endsWithoutMore() {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, kPatienceMilliseconds) <= 0) return false;
    char byte;
    return ::recv(fd_, &byte, 1, 0) == 0;
  }
  // What has arrived since the last take.
  std::string take() { return std::exchange(fresh_, std::string()); }
  void send(const std::string& text) {
    EXPECT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
  }
  // The end of the answer: the client relays up to here.
  void finish() { ::shutdown(fd_, SHUT_WR); }

 private:
  bool readSome(int milliseconds) {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, milliseconds) <= 0) return false;
    char block[4096];
    ssize_t got = ::recv(fd_, block, sizeof block, 0);
    if (got <= 0) return false;
    fresh_.append(block, static_cast<std::size_t>(got));
    return true;
  }

  int fd_;
  std::string fresh_;
};

// The named pipe of a session as a plain listening socket.
class PipeListener {
 public:
  PipeListener(const FrontendInstallation& installation, int id)
      : path_(installation.location() + "run/pipe/MORVANE/" + std::to_string(id)) {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~PipeListener() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  std::unique_ptr<Connection> accept() {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, kPatienceMilliseconds) <= 0) return nullptr;
    return std::make_unique<Connection>(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  std::string path_;
  int fd_;
};

class DialogueTurnsTest : public ::testing::Test {
 protected:
  std::future<ProgramResult> start(const char* program, std::vector<std::string> variables) {
    return std::async(std::launch::async,
                      [this, program, variables] { return installation_.runCgi(program, variables); });
  }
  static std::string cookie() {
    return "HTTP_COOKIE=MV_SES_ID_" + cookieHost() + "=" + std::to_string(kSession) + "; MV_SES_KEY_" +
           cookieHost() + "=" + kKey;
  }
  static std::string sessionLine() { return "SESS " + std::to_string(kSession) + " " + kKey + "\r\n"; }

  FrontendInstallation installation_;
};

TEST_F(DialogueTurnsTest, AGetSendsItsSessionWithTheConnectionAndTheRestInOneTurn) {
  PipeListener pipe(installation_, kSession);
  std::future<ProgramResult> run =
      start("zdb-get.exe", {cookie(), "REQUEST_METHOD=GET", "QUERY_STRING=WIT_template=t&q=a+b"});
  std::unique_ptr<Connection> server = pipe.accept();
  ASSERT_TRUE(server);

  // "SESS" comes before the greeting, which it answers whatever the greeting says.
  ASSERT_TRUE(server->readUntil("\r\n")) << server->take();
  EXPECT_EQ(server->take(), sessionLine());
  server->send(kSessionIdPrompt);
  // Whether the session is this browser's decides all the rest: nothing more before that reply.
  EXPECT_TRUE(server->staysQuiet()) << server->take();
  server->send(kInputCommand);

  // Everything else goes out before the front end waits for any of its replies.
  ASSERT_TRUE(server->readUntil("DONE\r\n")) << server->take();
  EXPECT_EQ(server->take(), "EXEC\r\nSVAR template\r\nt\n#\r\nUVAR q\r\na+b\n#\r\nDONE\r\n");
  std::string replies = kRequestVariables;
  for (int variable = 0; variable < 2; ++variable) replies += std::string(kValuePrompt) + kRequestVariables;
  server->send(replies + kGetReplies + kPage);
  server.reset();

  ProgramResult result = run.get();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kPage);
}

// A session from the pool has no key to prove: the whole get goes out with its "SESS", in one turn.
TEST_F(DialogueTurnsTest, APublicGetSendsItsWholeRequestWithTheSession) {
  std::unique_ptr<ScriptedPeer> service =
      publicSessionService(installation_, "QUEUED \nUSE " + std::to_string(kSession) + "\n");
  PipeListener pipe(installation_, kSession);
  std::future<ProgramResult> run =
      start("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_template=t"});
  std::unique_ptr<Connection> server = pipe.accept();
  ASSERT_TRUE(server);

  ASSERT_TRUE(server->readUntil("DONE\r\n")) << server->take();
  EXPECT_EQ(server->take(),
            "SESS " + std::to_string(kSession) + "\r\nEXEC\r\nSVAR template\r\nt\n#\r\nDONE\r\n");
  std::string replies = std::string(kSessionIdPrompt) + kInputCommand + kRequestVariables;
  replies += std::string(kValuePrompt) + kRequestVariables;
  server->send(replies + kGetReplies + kPage);
  server.reset();

  ProgramResult result = run.get();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kPage);
  EXPECT_EQ(service->received(), "REQUESTSESSION\r\n");
}

// A pool session that refuses its "SESS" (the id is another process's by now) ends the get at its reply:
// the page is the one a refused session always gave, and none of the other replies is waited for.
TEST_F(DialogueTurnsTest, APublicSessionThatRefusesEndsTheGetAtItsReply) {
  std::unique_ptr<ScriptedPeer> service =
      publicSessionService(installation_, "QUEUED \nUSE " + std::to_string(kSession) + "\n");
  PipeListener pipe(installation_, kSession);
  std::future<ProgramResult> run =
      start("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_template=t"});
  std::unique_ptr<Connection> server = pipe.accept();
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->readUntil("DONE\r\n")) << server->take();
  server->take();
  server->send(std::string(kSessionIdPrompt) + kCannotUse);
  EXPECT_TRUE(server->endsWithoutMore()) << server->take();
  EXPECT_EQ(maskDate(run.get().out), expiredCookies() + expectedErrorPage(2005, "Timeout occured."));
}

TEST_F(DialogueTurnsTest, ALogoutWaitsForTheReplyToItsPageBeforeTheVariables) {
  PipeListener pipe(installation_, kSession);
  std::future<ProgramResult> run =
      start("zdb-logout.exe", {cookie(), "REQUEST_METHOD=GET", "QUERY_STRING=WIT_html=bye.html"});
  std::unique_ptr<Connection> server = pipe.accept();
  ASSERT_TRUE(server);
  ASSERT_TRUE(server->readUntil("\r\n"));
  EXPECT_EQ(server->take(), sessionLine());
  server->send(kSessionIdPrompt);
  EXPECT_TRUE(server->staysQuiet()) << server->take();
  server->send(kInputCommand);
  ASSERT_TRUE(server->readUntil("\r\n"));
  EXPECT_EQ(server->take(), "LGOT bye.html\r\n");
  // A logout page the server refuses ends the request with the server's error page.
  EXPECT_TRUE(server->staysQuiet()) << server->take();
  server->send(kRequestVariables);
  ASSERT_TRUE(server->readUntil("DONE\r\n"));
  EXPECT_EQ(server->take(), "SVAR html\r\nbye%2Ehtml\n#\r\nDONE\r\n");
  server->send(std::string(kValuePrompt) + kRequestVariables + kLogoutReplies + kPage);
  server.reset();
  EXPECT_EQ(run.get().out, kPage);
}

TEST_F(DialogueTurnsTest, ALoginReadsEveryReplyItDecidesOnBeforeItGoesOn) {
  const int dispatcher = LocalSocket::listenForEveryone(installation_.dispatcherSocket());
  std::future<ProgramResult> run = start(
      "zdb-login.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_env=demo&WIT_userid=ann&WIT_passwd=pw"});
  Connection server(LocalSocket::accept(dispatcher));
  Socket::close(dispatcher);

  // The dispatcher may refuse the connection in its greeting: the front end waits for it.
  EXPECT_TRUE(server.staysQuiet()) << server.take();
  server.send(kGreeting);
  ASSERT_TRUE(server.readUntil("\r\n"));
  EXPECT_EQ(server.take(), "LGIN demo\r\n");
  EXPECT_TRUE(server.staysQuiet()) << server.take();
  server.send(kUseridPrompt);
  ASSERT_TRUE(server.readUntil("\r\n"));
  EXPECT_EQ(server.take(), "USER ann pw\r\n");
  EXPECT_TRUE(server.staysQuiet()) << server.take();
  server.send(kLoginVariables);
  ASSERT_TRUE(server.readUntil("DONE\r\n"));
  const std::string sent = server.take();
  EXPECT_EQ(sent.rfind("SVAR clientName\r\n", 0), 0u) << sent;
  EXPECT_NE(sent.find("SVAR passwd\r\npw\n#\r\n"), std::string::npos) << sent;
  std::string replies;
  for (std::size_t at = sent.find("SVAR "); at != std::string::npos; at = sent.find("SVAR ", at + 1))
    replies += std::string(kValuePrompt) + kLoginVariables;
  server.send(replies + kLoginReplies + kPage);
  server.finish();
  EXPECT_TRUE(server.endsWithoutMore());
  EXPECT_EQ(run.get().out, kPage);
}

// Refusals end the dialogue where they did: the refused session is sent nothing more, and a pipe that
// greets with a refusal has its page relayed.
TEST_F(DialogueTurnsTest, RefusalsEndTheDialogueAtOnce) {
  {
    PipeListener pipe(installation_, kSession);
    std::future<ProgramResult> run =
        start("zdb-get.exe", {cookie(), "REQUEST_METHOD=GET", "QUERY_STRING=a=1"});
    std::unique_ptr<Connection> server = pipe.accept();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->readUntil("\r\n"));
    EXPECT_EQ(server->take(), sessionLine());
    server->send(std::string(kSessionIdPrompt) + kCannotUse);
    EXPECT_TRUE(server->endsWithoutMore()) << server->take();
    EXPECT_EQ(maskDate(run.get().out), expiredCookies() + expectedErrorPage(2005, "Timeout occured."));
  }
  {
    PipeListener pipe(installation_, kSession);
    std::future<ProgramResult> run =
        start("zdb-get.exe", {cookie(), "REQUEST_METHOD=GET", "QUERY_STRING=a=1"});
    std::unique_ptr<Connection> server = pipe.accept();
    ASSERT_TRUE(server);
    ASSERT_TRUE(server->readUntil("\r\n"));
    EXPECT_EQ(server->take(), sessionLine());
    server->send(std::string("550-This session cannot take a request\r\n550 at this time.\r\n") +
                 kRefusalPage);
    server.reset();
    ProgramResult result = run.get();
    EXPECT_EQ(result.out, kRefusalPage);
    EXPECT_NE(result.err.find("MaxConnectException"), std::string::npos) << result.err;
  }
}

// A front end that finds nobody at the dispatcher's socket says in its log where it tried and why it failed;
// the browser's page stays the one it always was.
TEST_F(DialogueTurnsTest, AFailedConnectionNamesTheSocketAndTheReason) {
  ProgramResult result = installation_.runCgi("zdb-login.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=a=1"});
  EXPECT_EQ(maskDate(result.out),
            expectedErrorPage(
                2003, "Unable to contact Morvane server.<br>Please contact the server administrator."));
  EXPECT_EQ(result.err, "zdb-login.exe: CannotConnectSocketException: " + installation_.dispatcherSocket() +
                            ": No such file or directory\n");
}

}  // namespace
