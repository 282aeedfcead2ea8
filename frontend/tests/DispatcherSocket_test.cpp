// The front end reaches the dispatcher only at its sockets in P/run, and only when the account listening
// there is the servers' (the owner of P/run) or root: a listener of another account, or one on the TCP
// service's port, never receives the login's password.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/tests/FrontendTestSupport.h"
#include "testing/LocalAccount.h"
#include "testing/TestChild.h"

namespace {

const std::string kPage = "Content-type: text/html\r\n\r\nwelcome";
const std::string kLogin = "REQUEST_METHOD=GET";
const std::string kQuery = "QUERY_STRING=WIT_userid=ann&WIT_passwd=secret";
const std::string kUnreachable =
    expectedErrorPage(2003, "Unable to contact Morvane server.<br>Please contact the server administrator.");

std::unique_ptr<ScriptedPeer> loggingIn(std::unique_ptr<ScriptedPeer> peer) {
  peer->greet(kGreeting)
      .on("LGIN", kUseridPrompt)
      .on("USER", kLoginVariables)
      .on("SVAR", kLoginVariables)
      .on("DONE", kLoginReplies + kPage, true);
  peer->start();
  return peer;
}

TEST(DispatcherSocketTest, TheTcpServiceIsNeverTried) {
  FrontendInstallation installation;
  std::unique_ptr<ScriptedPeer> squatter = loggingIn(ScriptedPeer::tcp());
  installation.setServices(squatter->port(), squatter->port());
  writeWholeFile(installation.location() + "run/morvaned.listeners",
                 "morvane " + squatter->address() + " " + std::to_string(squatter->port()) + "\n");

  ProgramResult result = installation.runCgi("zdb-login.exe", {kLogin, kQuery});
  EXPECT_EQ(maskDate(result.out), kUnreachable);
  EXPECT_EQ(squatter->received(), "");
}

// A listener of the stranger's at path, made without any check of the folder (the stranger may write it):
// greets the first client as the dispatcher's connection server does and tells whether the client then sent
// anything, once done can be read. 97 when it cannot listen.
int strangersListener(const std::string& path, int ready, int done) {
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0 || chmod(path.c_str(), 0666) != 0 || write(ready, "r", 1) != 1)
    return 97;
  signal(SIGPIPE, SIG_IGN);
  pollfd waits[2] = {{listener, POLLIN, 0}, {done, POLLIN, 0}};
  if (poll(waits, 2, 30000) <= 0 || waits[0].revents == 0) return 0;
  const int client = accept(listener, nullptr, nullptr);
  if (write(client, kGreeting, std::strlen(kGreeting)) < 0) return 0;
  char byte;
  return read(client, &byte, 1) == 1 ? 1 : 0;
}

// Who owns P/run and who listens at its socket: the front end talks only to the folder's owner or root.
TEST(DispatcherSocketTest, OnlyTheFoldersOwnerOrRootIsTakenForTheDispatcher) {
  if (geteuid() != 0) GTEST_SKIP() << "another account needs root";
  LocalAccount stranger("trust-transport-");
  ASSERT_EQ(stranger.failure(), "");
  const struct {
    const char* name;
    bool folderIsTheStrangers;
    bool strangerListens;
    bool talkedTo;
  } cases[] = {
      {"root's folder, root listens", false, false, true},
      {"root's folder open to all, the stranger listens", false, true, false},
      {"the stranger's folder, the stranger listens", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrontendInstallation installation;
    const std::string run = installation.location() + "run";
    // The stranger reaches its socket through the test's folders.
    ASSERT_EQ(chmod(std::filesystem::path(installation.location()).parent_path().parent_path().c_str(), 0755),
              0);
    ASSERT_EQ(chmod(installation.location().c_str(), 0755), 0);
    if (c.folderIsTheStrangers) {
      ASSERT_EQ(chown(run.c_str(), stranger.uid(), stranger.gid()), 0);
    } else if (c.strangerListens) {
      ASSERT_EQ(chmod(run.c_str(), 0777), 0);
    }
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    std::unique_ptr<ScriptedPeer> root;
    std::unique_ptr<TestChild> strangers;
    if (c.strangerListens) {
      strangers = std::make_unique<TestChild>([&] {
        return stranger.become() ? strangersListener(installation.dispatcherSocket(), ready[1], done[0]) : 98;
      });
      char byte;
      ASSERT_EQ(read(ready[0], &byte, 1), 1);
    } else {
      root = loggingIn(ScriptedPeer::local(installation.dispatcherSocket()));
    }

    ProgramResult result = installation.runCgi("zdb-login.exe", {kLogin, kQuery});
    ASSERT_EQ(write(done[1], "d", 1), 1);
    if (root) {
      EXPECT_EQ(result.out, kPage) << result.err;
      EXPECT_NE(root->received().find("USER ann secret"), std::string::npos);
    } else {
      EXPECT_EQ(strangers->wait(), c.talkedTo ? 1 : 0);
      if (!c.talkedTo) {
        EXPECT_EQ(maskDate(result.out), kUnreachable);
        EXPECT_NE(result.err.find("another account listens there"), std::string::npos) << result.err;
      }
    }
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
  }
}

}  // namespace
