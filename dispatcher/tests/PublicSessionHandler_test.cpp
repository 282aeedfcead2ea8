// Tests of the public-session pool inside a real morvaned: the test plays the pool's connection servers
// (their reports name processes of the test) and the front ends that ask for sessions, and a probe program of
// its own records how it was started. The pool's logins reach the real dispatcher, which starts a connection
// server that never gets through its login, so that no login ends and no real session reports; the tests of
// failed logins use the real mvconnd, which refuses them because the installation has no public environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/tests/DispatcherTestSupport.h"
#include "dispatcher/tests/PublicTestSupport.h"
#include "lib/System.h"

using publictest::countOf;
using publictest::LineClient;
using publictest::LivingProcess;
using publictest::waitForLog;

namespace {

const std::string kQueued = "QUEUED \n";
const std::string kCancel = "CANCEL \n";

std::string use(int id) { return "USE " + std::to_string(id) + "\n"; }
std::string id(const LivingProcess& process) { return std::to_string(process.pid()); }

class PublicSessionHandlerTest : public ::testing::Test {
 protected:
  PublicSessionHandlerTest() {
    const std::string server = installation.location() + "sbin/mvconnd";
    std::filesystem::remove(server);
    writeText(server, "#!/bin/sh\nexec sleep 600\n");
    chmod(server.c_str(), 0755);
  }

  void useRealConnectionServer() {
    const std::string server = installation.location() + "sbin/mvconnd";
    std::filesystem::remove(server);
    std::filesystem::create_symlink(std::string(MORVANE_BUILD_DIR) + "/connd/mvconnd", server);
  }

  // Starts morvaned with a pool of sessions and waits until the pool has started its logins.
  void start(int sessions, const std::string& moreSettings = "", int expectedLogins = -1) {
    installation.writeServerEnvironment("numberpublicsessions = " + std::to_string(sessions) +
                                        "\nserverlog = " + logPath() + "\nserverloglevel = 2\n" +
                                        moreSettings);
    writeProbe();
    dispatcher = std::make_unique<DispatcherProcess>(installation);
    ASSERT_EQ(dispatcher->startLine(), "Start Morvane server\n");
    ASSERT_TRUE(waitForLog(logPath(), "requestLogin\n", expectedLogins < 0 ? sessions : expectedLogins));
  }

  std::string logPath() const { return installation.location() + "log/server.log"; }
  std::string log() const { return publictest::logWithoutDates(logPath()); }
  std::string probeRecord() const { return installation.location() + "probe.env"; }

  // A probe that writes its environment into a file and ends.
  void writeProbe() {
    std::string program = installation.location() + "cgi-bin/zdb-get.exe";
    std::filesystem::create_directories(installation.location() + "cgi-bin");
    writeText(program, "#!/bin/sh\nenv > " + probeRecord() + ".part && mv " + probeRecord() + ".part " +
                           probeRecord() + "\n");
    chmod(program.c_str(), 0755);
  }
  static void writeText(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }

  // Sends a report and waits until the pool has acted on it: the pool serves one connection at a time, so
  // once a line sent after it has been logged, the report has been handled.
  void report(const std::string& line) {
    publictest::sendReport(installation.publicPort(), line);
    settle();
  }
  void settle() {
    std::string marker = "SETTLE " + std::to_string(++settled_);
    publictest::sendReport(installation.publicPort(), marker);
    ASSERT_TRUE(waitForLog(logPath(), "Unexpected message " + marker + "\n")) << log();
  }
  // The pool's listener is open before the pool reads from it; a connection that closes at once is dropped.
  void waitForPublicService() {
    ASSERT_TRUE(waitUntil([&] { return LineClient(installation.publicPort()).connected(); }));
  }
  // A front end's request; the pool has answered "QUEUED " when it returns.
  std::unique_ptr<LineClient> request() {
    auto client = std::make_unique<LineClient>(installation.publicPort());
    client->send("REQUESTSESSION\r\n");
    EXPECT_EQ(client->readLine(), kQueued);
    return client;
  }

  DispatcherInstallation installation;
  std::unique_ptr<DispatcherProcess> dispatcher;
  int settled_ = 0;
};

struct PoolSizeCase {
  const char* name;
  const char* settings;
  int logins;
};

class PoolSizeTest : public PublicSessionHandlerTest, public ::testing::WithParamInterface<PoolSizeCase> {};

TEST_P(PoolSizeTest, OneLoginRunsForEachEntryOfThePool) {
  const PoolSizeCase& c = GetParam();
  useRealConnectionServer();
  installation.writeServerEnvironment(std::string(c.settings) + "serverlog = " + logPath() +
                                      "\nserverloglevel = 2\n");
  writeProbe();
  dispatcher = std::make_unique<DispatcherProcess>(installation);
  ASSERT_EQ(dispatcher->startLine(), "Start Morvane server\n");
  // The logins are all started before the first message is read.
  waitForPublicService();
  report("HELLO");
  EXPECT_EQ(log().find("Start Public Sessions\n"), 0u);
  EXPECT_EQ(countOf(log(), "requestLogin\n"), c.logins);
  // Each login asked the dispatcher for a connection server with the public environment, which is missing;
  // the refusals go to the pool's log, not to the dispatcher's standard output.
  EXPECT_TRUE(waitForLog(logPath(), "Public session login failed: 3006 : Failed to access the environment.\n",
                         c.logins))
      << log();
  EXPECT_EQ(countOf(log(), "Public session login answer:\n"), c.logins);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PoolSizeTest,
                         ::testing::Values(PoolSizeCase{"Two", "numberpublicsessions = 2\n", 2},
                                           PoolSizeCase{"CutToTheLimit",
                                                        "numberpublicsessions = 5\nmaxconnection = 3\n", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A login that fails leaves no session that could report: its entry ends, and a request that comes while no
// entry may serve any more is cancelled once the login it started has failed too.
TEST_F(PublicSessionHandlerTest, AFailedLoginEndsItsEntryAndTheRequestsWaitingForIt) {
  useRealConnectionServer();
  start(2);
  ASSERT_TRUE(waitForLog(logPath(), "Session login failed\n", 2)) << log();
  auto waiting = request();
  EXPECT_EQ(waiting->readLine(), kCancel) << log();
  EXPECT_EQ(countOf(log(), "requestLogin\n"), 3) << log();
  EXPECT_EQ(countOf(log(), "Session login failed\n"), 3) << log();
  // A session that reports after all takes an ended entry.
  LivingProcess late;
  report("READY " + id(late));
  EXPECT_EQ(countOf(log(), "Session available " + id(late) + "\n"), 1) << log();
  auto served = request();
  EXPECT_EQ(served->readLine(), use(late.pid()));
}

TEST_F(PublicSessionHandlerTest, ReportsMoveTheEntriesThroughTheirStates) {
  start(2);
  LivingProcess a, b, c;
  report("READY " + id(a));
  EXPECT_TRUE(waitForLog(logPath(), "Session available " + id(a) + "\n"));
  report("READY " + id(a));
  EXPECT_EQ(countOf(log(), "status inconsistent for " + id(a) + " status is 2\n"), 1);
  report("READY " + id(b));
  EXPECT_EQ(countOf(log(), "Session available " + id(b) + "\n"), 1);

  // Identifiers that no entry has, with no entry waiting for its first report.
  report("READY 4000000");
  report("BUSYTIMEOUT 4000001");
  EXPECT_NE(log().find("No session available for identifier 4000000\n"), std::string::npos);
  EXPECT_NE(log().find("Session not found for reinitializing 4000001\n"), std::string::npos);

  // A busy timeout logs the entry in again; it keeps its identifier until the new session reports.
  report("BUSYTIMEOUT " + id(a));
  EXPECT_EQ(countOf(log(), "status inconsistent for " + id(a) + " status is 2\n"), 2);
  EXPECT_EQ(countOf(log(), "requestLogin\n"), 3);
  report("READY " + id(c));
  EXPECT_EQ(countOf(log(), "Session available " + id(c) + "\n"), 1);

  // The end of a free session makes the pool probe the other free one.
  report("TERMINATESESSION " + id(b));
  EXPECT_EQ(countOf(log(), "status inconsistent for " + id(b) + " status is 2\n"), 1);
  // The pool's logins write to the same log from threads of their own, so the two lines may stand apart.
  EXPECT_EQ(countOf(log(), "probeSession\n"), 1);
  EXPECT_EQ(countOf(log(), "CreateProcess succeeded\n"), 1);
  // An unknown session's end is logged; no session is free to probe any more.
  report("TERMINATESESSION 4000002");
  EXPECT_NE(log().find("Session not found to terminate 4000002\n"), std::string::npos);
  EXPECT_EQ(countOf(log(), "probeSession\n"), 1);
  // Nothing is free now: the probed entry is Allocated, the ended one Terminated.
  auto waiting = request();
  settle();
  EXPECT_NE(log().find("No session available in dequeueRequest\n"), std::string::npos);
  EXPECT_FALSE(waiting->hasInput());
}

TEST_F(PublicSessionHandlerTest, AnEntryWaitingForItsFirstReportTakesTheFirstUnknownIdentifier) {
  start(2);
  LivingProcess a;
  report("TERMINATESESSION " + id(a));
  EXPECT_TRUE(waitForLog(logPath(), "Session terminated " + id(a) + "\n"));
  // The second entry takes the next one; the terminated first entry is logged in again with it.
  LivingProcess b;
  report("READY " + id(b));
  EXPECT_TRUE(waitForLog(logPath(), "Session available " + id(b) + "\n"));
  EXPECT_EQ(countOf(log(), "requestLogin\n"), 3);
}

struct MalformedCase {
  const char* line;
  const char* logged;
};

TEST_F(PublicSessionHandlerTest, MalformedMessagesAreLoggedAndChangeNothing) {
  const MalformedCase cases[] = {
      {"READY", "Invalid READY string: READY"},
      {"READY x", "Invalid READY string: READY x"},
      {"READY 0", "Invalid READY string: READY 0"},
      {"READY -17", "Invalid READY string: READY -17"},
      {"READY 99999999999", "Invalid READY string: READY 99999999999"},
      {"BUSYTIMEOUT", "Invalid BUSYTIMEOUT string: BUSYTIMEOUT"},
      {"BUSYTIMEOUT abc", "Invalid BUSYTIMEOUT string: BUSYTIMEOUT abc"},
      {"TERMINATESESSION", "Invalid TERMINATESESSION string: TERMINATESESSION"},
      {"TERMINATESESSION x1", "Invalid TERMINATESESSION string: TERMINATESESSION x1"},
      {"HELLO", "Unexpected message HELLO"},
      {"ready 12", "Unexpected message ready 12"},
      {"", "Unexpected message "},
  };
  start(1);
  // A connection that closes without a line is dropped without a word.
  LineClient(installation.publicPort()).close();
  for (const MalformedCase& c : cases) {
    report(c.line);
    // The pool's login thread writes into the same log, so a line of its own may stand between the two.
    EXPECT_TRUE(waitForLog(logPath(), std::string("\n") + c.line + "\n")) << c.line;
    EXPECT_TRUE(waitForLog(logPath(), std::string("\n") + c.logged + "\n")) << c.line;
  }
  EXPECT_EQ(countOf(log(), "requestLogin\n"), 1);
  // The entry still waits for its first report.
  LivingProcess a;
  report("READY " + id(a));
  EXPECT_TRUE(waitForLog(logPath(), "Session available " + id(a) + "\n"));
}

// A session keeps one connection for its reports: the pool reads each line on it as it comes, and takes on
// it only that session's reports, whole.
TEST_F(PublicSessionHandlerTest, AKeptReportConnectionCarriesItsSessionsReportsAndNothingElse) {
  start(2);
  LivingProcess a, b;
  LineClient reports(installation.publicPort());
  reports.send("READY " + id(a) + "\r\n");
  auto first = request();
  EXPECT_EQ(first->readLine(), use(a.pid()));
  // Two reports that arrive together are both taken, in their order.
  auto second = request();
  settle();
  EXPECT_FALSE(second->hasInput());
  reports.send("READY " + id(a) + "\r\nREADY " + id(a) + "\r\n");
  EXPECT_EQ(second->readLine(), use(a.pid()));
  settle();
  EXPECT_EQ(countOf(log(), "\nREADY " + id(a) + "\n"), 3) << log();
  EXPECT_EQ(countOf(log(), "status inconsistent for " + id(a) + " status is 2\n"), 0) << log();
  EXPECT_FALSE(reports.hasInput());

  // A line that names another session closes the connection and changes nothing.
  reports.send("READY " + id(b) + "\r\n");
  EXPECT_EQ(reports.readToEnd(), "");
  EXPECT_TRUE(waitForLog(logPath(), "Report for " + id(b) + " on the connection of " + id(a) + "\n"))
      << log();
  EXPECT_EQ(countOf(log(), "Session available " + id(b) + "\n"), 0);

  // A report cut short by the end of its session's connection is dropped.
  LineClient cut(installation.publicPort());
  cut.send("READY " + id(b) + "\r\n");
  EXPECT_TRUE(waitForLog(logPath(), "Session available " + id(b) + "\n")) << log();
  auto third = request();
  EXPECT_EQ(third->readLine(), use(a.pid()));
  auto fourth = request();
  EXPECT_EQ(fourth->readLine(), use(b.pid()));
  cut.send("READY " + id(b));
  cut.close();
  EXPECT_TRUE(waitForLog(logPath(), "Report cut short on the connection of " + id(b) + "\n")) << log();
  auto fifth = request();
  settle();
  EXPECT_FALSE(fifth->hasInput()) << log();
  // A request on a session's connection is no request.
  LineClient other(installation.publicPort());
  other.send("READY " + id(b) + "\r\nREQUESTSESSION\r\n");
  EXPECT_EQ(fifth->readLine(), use(b.pid()));
  EXPECT_EQ(other.readToEnd(), "");
  EXPECT_TRUE(waitForLog(logPath(), "Unexpected message REQUESTSESSION\n")) << log();
}

TEST_F(PublicSessionHandlerTest, WaitingRequestsAreServedInTheirOrderOfArrival) {
  start(1);
  LivingProcess a;
  report("READY " + id(a));
  auto first = request();
  EXPECT_EQ(first->readLine(), use(a.pid()));
  EXPECT_EQ(first->readToEnd(), "");
  auto second = request();
  auto third = request();
  EXPECT_TRUE(waitForLog(logPath(), "No session available in dequeueRequest\n", 2));
  EXPECT_FALSE(second->hasInput());
  EXPECT_FALSE(third->hasInput());

  report("READY " + id(a));
  EXPECT_EQ(second->readLine(), use(a.pid()));
  EXPECT_FALSE(third->hasInput());
  report("READY " + id(a));
  EXPECT_EQ(third->readLine(), use(a.pid()));
  EXPECT_EQ(countOf(log(), " assigned session " + id(a) + "\n"), 3);
  EXPECT_EQ(countOf(log(), "status inconsistent"), 0);
}

TEST_F(PublicSessionHandlerTest, APeerThatSaysNothingHoldsUpThePoolOnlyForAWhile) {
  start(1);
  LivingProcess a;
  report("READY " + id(a));
  LineClient silent(installation.publicPort());
  ASSERT_TRUE(silent.connected());
  auto waiting = std::make_unique<LineClient>(installation.publicPort());
  waiting->send("REQUESTSESSION\r\n");
  // The silent connection is dropped without a word, and the request behind it is served.
  EXPECT_EQ(waiting->readLine(), kQueued);
  EXPECT_EQ(waiting->readLine(), use(a.pid()));
  EXPECT_EQ(silent.readToEnd(), "");
}

// However many peers connect and say nothing, or half a line, the reports and requests beside them are
// handled at once: each waits for its own line, not for theirs.
TEST_F(PublicSessionHandlerTest, SilentPeersHoldUpNobody) {
  start(1);
  LivingProcess a;
  std::vector<std::unique_ptr<LineClient>> silent;
  for (int i = 0; i < 10; ++i) {
    silent.push_back(std::make_unique<LineClient>(installation.publicPort()));
    ASSERT_TRUE(silent.back()->connected());
    if (i % 2 == 1) silent.back()->send("REQUEST");
  }
  report("READY " + id(a));
  auto waiting = request();
  EXPECT_EQ(waiting->readLine(), use(a.pid()));
  for (auto& each : silent) EXPECT_EQ(each->readToEnd(), "");
  EXPECT_EQ(countOf(log(), " sent no line in time\n"), 10);
}

// A front end that is handed a session and goes away without using it must not take that session from every
// later visitor: a session that stays silent too long after it was handed out is probed, and the report
// that follows the probe frees it.
TEST_F(PublicSessionHandlerTest, AnAllocationNobodyUsesIsProbedAndFreedByItsReport) {
  start(1, "publichandoutwait = 1\n");
  LivingProcess a;
  report("READY " + id(a));
  {
    auto abandoned = request();
    EXPECT_EQ(abandoned->readLine(), use(a.pid()));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto waiting = request();
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(probeRecord()); })) << log();
  EXPECT_NE(
      readWholeFile(probeRecord())
          .find("\nHTTP_COOKIE=MV_SES_ID_" + DispatcherInstallation::computerName() + "=" + id(a) + "\n"),
      std::string::npos);
  EXPECT_NE(log().find("Session " + id(a) + " has not reported since it was allocated\n"), std::string::npos);
  report("READY " + id(a));
  EXPECT_EQ(waiting->readLine(), use(a.pid()));
  EXPECT_EQ(countOf(log(), "status inconsistent"), 0);
}

// The pool's logins and probes get their request as values: the dispatcher's own environment, which all its
// threads share and every connection server it starts inherits, carries none of it.
TEST_F(PublicSessionHandlerTest, TheDispatchersEnvironmentCarriesNoneOfThePoolsRequests) {
  start(1);
  Client client(installation.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(waitUntil([&] { return !childrenOf(dispatcher->pid()).empty(); }));
  for (pid_t server : childrenOf(dispatcher->pid())) {
    std::string environment = readWholeFile("/proc/" + std::to_string(server) + "/environ");
    std::replace(environment.begin(), environment.end(), '\0', '\n');
    environment.insert(0, "\n");
    for (const char* name : {"REQUEST_METHOD=", "QUERY_STRING=", "REMOTE_HOST="}) {
      EXPECT_EQ(environment.find(std::string("\n") + name), std::string::npos) << name << environment;
    }
  }
}

TEST_F(PublicSessionHandlerTest, ARequestWhoseFrontEndHasGoneIsNotHandedASession) {
  start(1);
  LivingProcess a;
  report("READY " + id(a));
  auto first = request();
  EXPECT_EQ(first->readLine(), use(a.pid()));
  auto gone = request();
  gone->close();
  auto waiting = request();
  settle();
  EXPECT_FALSE(waiting->hasInput());
  report("READY " + id(a));
  EXPECT_EQ(waiting->readLine(), use(a.pid()));
  EXPECT_EQ(countOf(log(), " has gone away\n"), 1);
}

TEST_F(PublicSessionHandlerTest, AFreeSessionWhoseProcessHasEndedIsLoggedInAgain) {
  start(2);
  const int ended = publictest::endedProcessId();
  LivingProcess b;
  report("READY " + std::to_string(ended));
  report("READY " + id(b));
  auto first = request();
  EXPECT_EQ(first->readLine(), use(b.pid()));
  EXPECT_NE(log().find("Session " + std::to_string(ended) + " has terminated\n"), std::string::npos);
  EXPECT_EQ(countOf(log(), "requestLogin\n"), 3);

  // The next request waits for the new login, and gets its session once it reports.
  auto second = request();
  EXPECT_TRUE(waitForLog(logPath(), "Session initializing \nTry for session in _terminated_ state\n"));
  LivingProcess c;
  report("READY " + id(c));
  EXPECT_EQ(second->readLine(), use(c.pid()));
}

TEST_F(PublicSessionHandlerTest, TheEndOfASessionProbesTheFreeOnesAndCancelsTheWaitingRequests) {
  start(3);
  LivingProcess a, b, c;
  for (const LivingProcess* each : {&a, &b, &c}) report("READY " + id(*each));
  auto holdsA = request();
  auto holdsB = request();
  EXPECT_EQ(holdsA->readLine(), use(a.pid()));
  EXPECT_EQ(holdsB->readLine(), use(b.pid()));

  report("TERMINATESESSION " + id(a));
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(probeRecord()); }));
  std::string environment = readWholeFile(probeRecord());
  EXPECT_EQ(countOf(environment, "QUERY_STRING="), 1) << environment;
  EXPECT_NE(environment.find("\nQUERY_STRING=WIT_template=RandomName\n"), std::string::npos) << environment;
  EXPECT_NE(environment.find("\nHTTP_COOKIE=MV_SES_ID_" + DispatcherInstallation::computerName() + "=" +
                             id(c) + "\n"),
            std::string::npos)
      << environment;
  EXPECT_NE(environment.find("\nREQUEST_METHOD=GET\n"), std::string::npos) << environment;
  EXPECT_NE(environment.find("\nREMOTE_HOST=MorvanePublicSession\n"), std::string::npos) << environment;
  EXPECT_TRUE(waitForLog(logPath(), "CreateProcess succeeded\n"));

  // Every session is taken or ended now: two requests wait, and the end of the next session cancels both.
  auto third = request();
  auto fourth = request();
  EXPECT_TRUE(waitForLog(logPath(), "No session available in dequeueRequest\n", 2));
  report("TERMINATESESSION " + id(b));
  EXPECT_EQ(third->readLine(), kCancel);
  EXPECT_EQ(third->readToEnd(), "");
  EXPECT_EQ(fourth->readLine(), kCancel);
  EXPECT_EQ(countOf(log(), " cancelled\n"), 2);
  // The probe's session reports back as a session does after a request.
  report("READY " + id(c));
  EXPECT_EQ(countOf(log(), "status inconsistent"), 0);
}

TEST_F(PublicSessionHandlerTest, AProbeThatCannotStartLeavesItsSessionTaken) {
  start(2);
  std::filesystem::remove(installation.location() + "cgi-bin/zdb-get.exe");
  LivingProcess a, b;
  report("READY " + id(a));
  report("READY " + id(b));
  auto holdsA = request();
  EXPECT_EQ(holdsA->readLine(), use(a.pid()));
  report("TERMINATESESSION " + id(a));
  EXPECT_TRUE(waitForLog(logPath(), "probeSession\n"));
  EXPECT_TRUE(waitForLog(
      logPath(), "CreateProcess returned 2 for " + installation.location() + "cgi-bin/zdb-get.exe\n"));
  auto waiting = request();
  EXPECT_TRUE(waitForLog(logPath(), "No session available in dequeueRequest\n"));
  EXPECT_FALSE(waiting->hasInput());
}

struct LogCase {
  const char* name;
  int level;
  bool file;
  bool accessInFile;
  bool debugInFile;
  bool accessInEvents;
};

class PublicLogTest : public PublicSessionHandlerTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(PublicLogTest, TheLevelAndTheServerLogChooseWhereLinesGo) {
  const LogCase& c = GetParam();
  std::string settings = "numberpublicsessions = 1\nserverloglevel = " + std::to_string(c.level) + "\n";
  if (c.file) settings += "serverlog = " + logPath() + "\n";
  installation.writeServerEnvironment(settings);
  dispatcher = std::make_unique<DispatcherProcess>(installation);
  ASSERT_EQ(dispatcher->startLine(), "Start Morvane server\n");
  waitForPublicService();
  publictest::sendReport(installation.publicPort(), "HELLO");
  // A request is answered once the message before it has been handled.
  auto answered = request();

  const std::string events = installation.eventLog();
  EXPECT_EQ(countOf(log(), "HELLO\nUnexpected message HELLO\n") == 1, c.accessInFile) << log();
  EXPECT_EQ(countOf(log(), "requestLogin\n") == 1, c.debugInFile) << log();
  EXPECT_EQ(countOf(readWholeFile(events), "\tMorvane\tInformation\t2\tUnexpected message HELLO\n") == 1,
            c.accessInEvents)
      << readWholeFile(events);
  EXPECT_EQ(countOf(readWholeFile(events), "requestLogin"), 0);
  EXPECT_EQ(std::filesystem::exists(logPath()), c.accessInFile || c.debugInFile);
}

INSTANTIATE_TEST_SUITE_P(Levels, PublicLogTest,
                         ::testing::Values(LogCase{"NothingAtLevelZero", 0, true, false, false, false},
                                           LogCase{"AccessLinesAtLevelOne", 1, true, true, false, false},
                                           LogCase{"DebugLinesTooAtLevelTwo", 2, true, true, true, false},
                                           LogCase{"EventLogWithoutAFile", 1, false, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
