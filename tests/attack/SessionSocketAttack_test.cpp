// A private session's socket under another local account: every account on the machine may connect to it
// (the web server's account, which every CGI or PHP program beside Morvane runs as, among them), so a
// connection that says nothing must not stand in front of the owner's requests.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/TestFiles.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();

// A process that connects to a socket and then says nothing until it is ended; as root it first becomes
// the account "nobody", as a program of another account on the machine would be.
class SilentPeer {
 public:
  explicit SilentPeer(const std::string& socketPath) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(2);
      }
      int peer = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
      if (connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) _exit(3);
      char connected = 1;
      if (write(ready[1], &connected, 1) != 1) _exit(4);
      for (;;) pause();
    }
    close(ready[1]);
    char connected = 0;
    connected_ = pid_ > 0 && read(ready[0], &connected, 1) == 1;
    close(ready[0]);
  }
  ~SilentPeer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  bool connected() const { return connected_; }

 private:
  pid_t pid_ = -1;
  bool connected_ = false;
};

class SessionSocketAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  std::string url(const std::string& path) const { return installation.site() + path; }
  std::string P() const { return installation.location(); }

  E2eInstallation installation;
};

// A silent connection may hold a read for the whole readtimeout; here that is longer than a browser waits
// (curl gives up after 30 seconds), and each silent peer stays connected for the whole test.
TEST_F(SessionSocketAttackTest, SilentConnectionsDoNotDelayTheOwnersRequests) {
  installation.writeServerEnvironment("maxconnection = 50\nreadtimeout = 600\nsessidtimeout = 60\n");
  ASSERT_TRUE(installation.startServers()) << installation.failure();
  CookieJar jar;
  HttpResponse login = httpRequest(url("/cgi-bin/zdb-login.exe"), jar.header(),
                                   std::string("WIT_env=demo&WIT_userid=demo&WIT_passwd=demo"));
  jar.take(login);
  ASSERT_EQ(login.status, 302) << login.body;
  const std::string session = *jar.get(kSessionCookie);
  const std::string socketPath = P() + "run/pipe/MORVANE/" + session;
  // The test's folders are its own account's; the other account must reach the socket in them as it
  // reaches an installation's.
  for (std::filesystem::path folder = std::filesystem::path(socketPath).parent_path();
       folder != std::filesystem::path(P()).parent_path().parent_path().parent_path();
       folder = folder.parent_path()) {
    std::filesystem::permissions(folder, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
  }

  std::vector<std::unique_ptr<SilentPeer>> silent;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    silent.push_back(std::make_unique<SilentPeer>(socketPath));
    ASSERT_TRUE(silent.back()->connected());
    HttpResponse menu = httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), jar.header());
    EXPECT_EQ(menu.status, 200) << menu.body;
    EXPECT_NE(menu.body.find("Gallery"), std::string::npos) << menu.body;
  }
  EXPECT_EQ(*jar.get(kSessionCookie), session);
}

}  // namespace
