// The public-session pool when its dispatcher is killed: no session it started may run on without it, in
// whatever state the kill finds it, while a private session lives on for its owner.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/tests/PublicTestSupport.h"
#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();
constexpr int kPoolSize = 4;

// A Unix socket connection to path, -1 when it cannot be made; the caller closes it.
int connectTo(const std::string& path) {
  int peer = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(peer);
    return -1;
  }
  return peer;
}

class PoolCrashAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
    ASSERT_TRUE(installation.mvdbWithInput({"user", "add", "pooltest"}, "pool-secret\n"));
    const std::string environment = P() + "demo/pool-public.env";
    writeWholeFile(environment, "dbname = gallery\ndbenvfile = " + P() + "db/gallery.dbenv\n" +
                                    "userid = pooltest\npasswd = pool-secret\n");
    ProgramRun import;
    import.command = {P() + "sbin/mvimpenv", "-f", environment, "-r", "public", "-y"};
    ASSERT_EQ(runProgram(import).status, 0);
    installation.writeServerEnvironment(
        "maxconnection = 50\nnumberpublicsessions = " + std::to_string(kPoolSize) +
        "\nserverlog = " + poolLog() + "\nserverloglevel = 2\n");
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    ASSERT_TRUE(publictest::waitForLog(poolLog(), "Session available ", kPoolSize))
        << readWholeFile(poolLog());
  }

  std::string P() const { return installation.location(); }
  std::string poolLog() const { return P() + "log/pool.log"; }

  // The port of service in the installation's services file.
  int portOf(const std::string& service) const {
    std::smatch found;
    const std::string services = readWholeFile(P() + "lib/services");
    if (!std::regex_search(services, found, std::regex("(^|\n)" + service + "\t([0-9]+)/tcp"))) return 0;
    return std::stoi(found[2]);
  }

  // A front end's request for a session as the test holds it: the identifier it is handed, 0 for none.
  static int takeSession(publictest::LineClient& client) {
    client.send("REQUESTSESSION\r\n");
    if (client.readLine() != "QUEUED \n") return 0;
    const std::string use = client.readLine();
    return use.rfind("USE ", 0) == 0 ? std::stoi(use.substr(4)) : 0;
  }

  E2eInstallation installation;
};

TEST_F(PoolCrashAttackTest, EverySessionOfThePoolEndsWithItsKilledDispatcher) {
  // A private session, which must outlive the crash.
  CookieJar jar;
  HttpResponse login = httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                                   std::string("WIT_env=demo&WIT_userid=demo&WIT_passwd=demo"));
  jar.take(login);
  ASSERT_EQ(login.status, 302) << login.body;
  const pid_t owned = std::stoi(*jar.get(kSessionCookie));

  // Handed out to a front end that has not come yet.
  publictest::LineClient handedOut(portOf("morvanep"));
  ASSERT_GT(takeSession(handedOut), 0) << readWholeFile(poolLog());
  // Busy with a request that is still coming.
  publictest::LineClient busyRequest(portOf("morvanep"));
  const int busy = takeSession(busyRequest);
  ASSERT_GT(busy, 0) << readWholeFile(poolLog());
  const int request = connectTo(P() + "run/pipe/MORVANE/" + std::to_string(busy));
  ASSERT_GE(request, 0);
  const std::string started = "SESS " + std::to_string(busy) + "\r\nEXEC\r\n";
  ASSERT_EQ(write(request, started.data(), started.size()), static_cast<ssize_t>(started.size()));
  // Logging in: a connection server started for a login whose next line has not come.
  publictest::LineClient loggingIn(portOf("morvane"));
  ASSERT_EQ(loggingIn.readLine().substr(0, 3), "220");

  const std::string connectionServer = P() + "sbin/mvconnd";
  ASSERT_EQ(processIdsOf(connectionServer).size(), static_cast<std::size_t>(kPoolSize + 2));
  ASSERT_EQ(kill(installation.dispatcherPid(), SIGKILL), 0);

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::vector<pid_t> left = processIdsOf(connectionServer);
  while (left.size() > 1 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = processIdsOf(connectionServer);
  }
  EXPECT_EQ(left, std::vector<pid_t>{owned});
  // Ended by the signal, a session still takes its socket with it.
  EXPECT_FALSE(std::filesystem::exists(P() + "run/pipe/MORVANE/" + std::to_string(busy)));
  close(request);

  HttpResponse menu =
      httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/menu", jar.header());
  EXPECT_EQ(menu.status, 200) << menu.body;
  EXPECT_NE(menu.body.find("Gallery"), std::string::npos) << menu.body;
}

}  // namespace
