// What sessions leave in the installation and what the status says about them, when a session is killed,
// when the servers stop cleanly and when a dispatcher was killed and another one took over: a session's
// socket, its record (which names its user) and the copy of its first page must go with the session, and
// mvstatus must count the sessions that really run.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "dispatcher/tests/PublicTestSupport.h"
#include "testing/TestChild.h"
#include "testing/TestPatience.h"
#include "tests/attack/ServedInstallation.h"

namespace {

namespace fs = std::filesystem;

using publictest::waitForLog;

class SessionLeftoversTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty())
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    ASSERT_EQ(installation.problem(), "");
  }

  // Serves with a pool of one and waits until its session has reported.
  void serve(const std::string& serverSettings = "") {
    ASSERT_TRUE(installation.serve(1, "", serverSettings)) << installation.failure();
    ASSERT_TRUE(waitForLog(installation.serverLog(), "Session available ")) << installation.pool();
  }

  std::vector<std::string> filesOf(int session) const {
    const std::string P = installation.P();
    const std::string id = std::to_string(session);
    return {P + "run/pipe/MORVANE/" + id, P + "run/session/" + id, P + "TEMP/morvane-homepage." + id};
  }
  bool anyFileLeft(int session) const {
    for (const std::string& file : filesOf(session)) {
      if (fs::exists(fs::symlink_status(file))) return true;
    }
    return false;
  }
  // Logs in with the environment whose home page is a file, so that the session has all three files.
  int loginWithAllFiles() const {
    const int session = installation.login("demofile");
    if (session > 0) {
      // The session writes its record once its answer has gone.
      for (const std::string& file : filesOf(session))
        EXPECT_TRUE(waitUntil([&] { return fs::exists(file); })) << file;
    }
    return session;
  }

  // The session that took the pool's one entry last.
  int poolSession() const {
    int last = 0;
    const std::string pool = installation.pool();
    const std::regex available("Session available ([0-9]+)\n");
    for (std::sregex_iterator each(pool.begin(), pool.end(), available), end; each != end; ++each)
      last = std::stoi((*each)[1]);
    return last;
  }

  std::string status() const { return installation.run("mvstatus").out; }

  ServedInstallation installation;
};

TEST_F(SessionLeftoversTest, AKilledSessionLeavesNothingAndTheStatusSaysItHasEnded) {
  serve();
  const int session = loginWithAllFiles();
  ASSERT_GT(session, 0);
  kill(session, SIGKILL);
  EXPECT_TRUE(waitUntil([&] { return !anyFileLeft(session); }))
      << "the killed session's files are still there";

  const int pooled = poolSession();
  ASSERT_GT(pooled, 0);
  kill(pooled, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !isRunning(pooled); }));
  const std::string report = status();
  EXPECT_EQ(report.find("  " + std::to_string(pooled) + "  free"), std::string::npos) << report;
  EXPECT_NE(report.find("  " + std::to_string(pooled) + "  ended"), std::string::npos) << report;
}

TEST_F(SessionLeftoversTest, ACleanStopEndsTheSessionsSoThatTheyRemoveTheirFiles) {
  serve();
  std::vector<int> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(loginWithAllFiles());
  sessions.push_back(poolSession());
  installation.stopServers();
  for (int session : sessions) {
    ASSERT_GT(session, 0);
    EXPECT_TRUE(waitUntil([&] { return !isRunning(session); })) << session;
    EXPECT_FALSE(anyFileLeft(session)) << session;
  }
  EXPECT_TRUE(fs::is_empty(installation.P() + "run/session"));
}

// A dispatcher that was killed leaves its private sessions running; a session that dies before the next
// dispatcher starts leaves its files, which nobody collects for it. The next dispatcher sweeps those, keeps
// what the living sessions own, and its status counts them; a visitor cannot log a public session in outside
// the pool.
TEST_F(SessionLeftoversTest, TheNextDispatcherSweepsWhatDeadSessionsLeftAndCountsWhatRuns) {
  serve("maxconnection = 10\n");
  std::vector<int> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(loginWithAllFiles());
  for (int session : sessions) ASSERT_GT(session, 0);
  // The dispatcher is killed, and one of the sessions it left running dies before the next one starts.
  const pid_t killed = installation.dispatcherPid();
  kill(killed, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !isRunning(killed); }));
  const int dead = sessions.back();
  sessions.pop_back();
  kill(dead, SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !isRunning(dead); }));
  ASSERT_TRUE(anyFileLeft(dead));
  ASSERT_TRUE(installation.killAndRestartDispatcher()) << installation.failure();
  // The new dispatcher's pool has its session.
  ASSERT_TRUE(waitUntil([&] {
    return std::regex_search(status(), std::regex("public sessions: 1 of 1\n  [0-9]+  free"));
  })) << status();

  EXPECT_FALSE(anyFileLeft(dead));
  for (int session : sessions) {
    for (const std::string& file : filesOf(session)) EXPECT_TRUE(fs::exists(file)) << file;
  }

  // A visitor's own login with the public environment is refused: no public session runs outside the pool.
  HttpResponse outside = httpRequest(installation.site() + "/cgi-bin/zdb-login.exe?WIT_env=public");
  ASSERT_EQ(outside.status, 200) << outside.body;
  EXPECT_NE(outside.body.find("3026 : "), std::string::npos) << outside.body;
  // Two private sessions and the pool's session; the pools of the killed dispatchers end with them, within
  // moments.
  const std::string expected = "connection servers: 3 running";
  std::string report;
  EXPECT_TRUE(waitUntil([&] {
    report = status();
    return report.find(expected) != std::string::npos;
  })) << report;
  EXPECT_EQ(report.find("public sessions outside the pool"), std::string::npos) << report;
  EXPECT_NE(report.find("private sessions: 2\n"), std::string::npos) << report;
  for (int session : sessions)
    EXPECT_NE(report.find("  " + std::to_string(session) + "  user demo"), std::string::npos) << report;
}

}  // namespace
