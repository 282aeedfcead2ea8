// mvstatus as an administrator runs it against an installation of the test's own: a running system with
// private sessions, a pool with a queue and a refused login; a dispatcher that is not running, or left a
// stale pid file behind; and an account that may not see the status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/tests/PublicTestSupport.h"
#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "tests/e2e/E2eSupport.h"

using publictest::LineClient;
using publictest::LivingProcess;
using publictest::waitForLog;

namespace {

constexpr uid_t kNobody = 65534;

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  std::string P() const { return installation.location(); }
  std::string pidFile() const { return P() + "run/morvaned.pid"; }

  // mvstatus from P/sbin, as root or, with user, as that account.
  ProgramResult mvstatus(std::optional<uid_t> user = std::nullopt) {
    ProgramRun run;
    if (user) {
      run.command = {"setpriv", "--reuid=" + std::to_string(*user), "--regid=" + std::to_string(*user),
                     "--clear-groups"};
    }
    run.command.push_back(P() + "sbin/mvstatus");
    return runProgram(run);
  }

  HttpResponse login(CookieJar& jar, const std::string& user, const std::string& password) {
    return logIn(installation.site(), jar, "demo", user, password);
  }

  // The port of "morvanep" in the installation's services file.
  int publicPort() const {
    std::smatch found;
    std::string services = readWholeFile(P() + "lib/services");
    if (!std::regex_search(services, found, std::regex("morvanep\t([0-9]+)/tcp"))) return 0;
    return std::stoi(found[1]);
  }

  // Stores a public environment of the test's own and starts the servers with one pool session and room for
  // two private ones; returns once the pool's session has reported.
  void serveWithPool() {
    ASSERT_TRUE(installation.mvdbWithInput({"user", "add", "pooltest"}, "pool-secret\n"));
    ASSERT_TRUE(installation.mvdbWithInput({"user", "add", "clerk"}, "clerk-secret\n"));
    std::string environment = P() + "demo/status-public.env";
    writeWholeFile(environment, "dbname = gallery\ndbenvfile = " + P() +
                                    "db/gallery.dbenv\nuserid = pooltest\npasswd = pool-secret\n");
    ProgramRun import;
    import.command = {P() + "sbin/mvimpenv", "-f", environment, "-r", "public", "-y"};
    ASSERT_EQ(runProgram(import).status, 0);
    // A session handed out stays so for the whole test, however long it takes.
    installation.writeServerEnvironment(
        "maxconnection = 3\nnumberpublicsessions = 1\npublichandoutwait = 600\n"
        "serverlog = " +
        P() + "log/pool.log\nserverloglevel = 2\n");
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    ASSERT_TRUE(waitForLog(P() + "log/pool.log", "Session available "))
        << readWholeFile(P() + "log/pool.log");
  }

  E2eInstallation installation;
};

TEST_F(StatusTest, ARunningSystemShowsItsSessionsPoolQueueAndRefusals) {
  ASSERT_NO_FATAL_FAILURE(serveWithPool());
  CookieJar demo;
  CookieJar clerk;
  ASSERT_EQ(login(demo, "demo", "demo").status, 302);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  ASSERT_EQ(login(clerk, "clerk", "clerk-secret").status, 302);
  // The pool's session and the two private ones fill the limit: the next login is refused.
  CookieJar third;
  HttpResponse refused = login(third, "demo", "demo");
  EXPECT_NE(refused.body.find("Too many users"), std::string::npos) << refused.body;
  // The pool's one session handed out, a second request waits for it.
  LineClient holder(publicPort());
  holder.send("REQUESTSESSION\r\n");
  ASSERT_EQ(holder.readLine(), "QUEUED \n");
  ASSERT_EQ(holder.readLine().rfind("USE ", 0), 0u);
  LineClient waiting(publicPort());
  waiting.send("REQUESTSESSION\r\n");
  ASSERT_EQ(waiting.readLine(), "QUEUED \n");

  ProgramResult status = mvstatus();
  EXPECT_EQ(status.status, 0) << status.err;
  const std::string& out = status.out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("^morvaned is running \\(pid " + std::to_string(installation.dispatcherPid()) +
                      ", since [0-9-]+ [0-9:]+\\)\n")))
      << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("\nports: morvane [0-9]+, morvanep " + std::to_string(publicPort()) + "\n")))
      << out;
  EXPECT_NE(out.find("\nconnection servers: 3 running, limit 3\n"), std::string::npos) << out;
  std::smatch demoLine;
  ASSERT_TRUE(std::regex_search(out, demoLine, std::regex("\n  [0-9]+  user demo  idle ([0-9]+)s\n"))) << out;
  std::smatch clerkLine;
  ASSERT_TRUE(std::regex_search(out, clerkLine, std::regex("\n  [0-9]+  user clerk  idle ([0-9]+)s\n")))
      << out;
  EXPECT_GE(std::stoi(demoLine[1]), 2);
  EXPECT_LT(std::stoi(clerkLine[1]), std::stoi(demoLine[1]));
  EXPECT_NE(out.find("\nprivate sessions: 2\n"), std::string::npos) << out;
  EXPECT_TRUE(
      std::regex_search(out, std::regex("\npublic sessions: 1 of 1\n  [0-9]+  in use  for [0-9]+s\n")))
      << out;
  EXPECT_NE(out.find("\nqueue: 1 waiting\n"), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with("\nrefusals since start: 1\n")) << out;
  EXPECT_EQ(out.find("pool-secret"), std::string::npos);

  // A clean stop takes the pid file away: not running.
  installation.stopServers();
  EXPECT_FALSE(std::filesystem::exists(pidFile()));
  ProgramResult stopped = mvstatus();
  EXPECT_EQ(stopped.status, 3);
  EXPECT_EQ(stopped.out, "morvaned is not running\n");
}

TEST_F(StatusTest, AnAccountThatIsNeitherRootNorTheDispatchersIsRefused) {
  ASSERT_TRUE(installation.startServers()) << installation.failure();
  // The account must reach the program; the status channel's folder keeps it out.
  const std::string root = std::filesystem::path(P()).parent_path().parent_path().string();
  ASSERT_EQ(chmod(root.c_str(), 0711), 0);
  ProgramResult outside = mvstatus(kNobody);
  EXPECT_EQ(outside.status, 1) << outside.out;
  EXPECT_EQ(outside.out, "");
  EXPECT_NE(outside.err.find("mvstatus: only root or the dispatcher's account may see its status"),
            std::string::npos)
      << outside.err;

  // With the folder and the socket opened by hand, the dispatcher itself refuses the account.
  ASSERT_EQ(chmod((P() + "run").c_str(), 0755), 0);
  ASSERT_EQ(chmod((P() + "run/status").c_str(), 0755), 0);
  ASSERT_EQ(chmod((P() + "run/status/morvaned.sock").c_str(), 0666), 0);
  ProgramResult asked = mvstatus(kNobody);
  EXPECT_EQ(asked.status, 1) << asked.out;
  EXPECT_EQ(asked.out, "");
  EXPECT_NE(asked.err.find("refused: only root or the dispatcher's account may see its status"),
            std::string::npos)
      << asked.err;
  EXPECT_EQ(mvstatus().status, 0);
}

TEST_F(StatusTest, NotRunningAndStalePidFilesExitWithThree) {
  ProgramResult never = mvstatus();
  EXPECT_EQ(never.status, 3);
  EXPECT_EQ(never.out, "morvaned is not running\n");
  EXPECT_EQ(never.err, "");

  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  LivingProcess other;
  struct Case {
    pid_t pid;
    std::string shown;
  };
  const Case cases[] = {
      {ended, "process " + std::to_string(ended) + " has ended"},
      {other.pid(), "process " + std::to_string(other.pid()) + " is not this installation's dispatcher"},
  };
  std::filesystem::create_directories(P() + "run");
  for (const Case& each : cases) {
    writeWholeFile(pidFile(), std::to_string(each.pid) + "\n");
    ProgramResult stale = mvstatus();
    EXPECT_EQ(stale.status, 3);
    EXPECT_EQ(stale.out, "morvaned is not running (stale pid file " + pidFile() + ": " + each.shown + ")\n");
  }

  // A dispatcher that starts replaces the stale file with its own, and one that is killed leaves it behind.
  ASSERT_TRUE(installation.startServers()) << installation.failure();
  EXPECT_EQ(readWholeFile(pidFile()), std::to_string(installation.dispatcherPid()) + "\n");
  EXPECT_EQ(mvstatus().status, 0);
  const pid_t killed = installation.dispatcherPid();
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
  ProgramResult left = mvstatus();
  EXPECT_EQ(left.status, 3);
  EXPECT_EQ(left.out, "morvaned is not running (stale pid file " + pidFile() + ": process " +
                          std::to_string(killed) + " has ended)\n");
}

}  // namespace
