// A PostgreSQL that stops answering, as a browser meets it through lighttpd: a stopped postmaster, a stopped
// session server and packets dropped on the way give the database's error page within the deadlines of the
// settings (never the database's address), end the session whose connection went silent, hold no
// password-check slot from a SQLite login of the same installation, and the next login works once the
// database answers again. The test process runs in a network namespace of its own, so that its firewall
// rules touch nothing but its own loopback.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestPatience.h"
#include "tests/e2e/E2eSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSessionCookie = "MV_SES_ID_" + computerName();
const std::string kMenu = "/cgi-bin/zdb-get.exe?WIT_template=tm/menu";
constexpr int kConnectSeconds = 2;
constexpr int kStatementSeconds = 3;
// Far beyond every deadline: an answer later than this is a hang.
constexpr auto kHang = std::chrono::seconds(20);

// Moves this process into a network namespace of its own with its loopback up; empty, or why it cannot.
std::string ownNetwork() {
  if (unshare(CLONE_NEWNET) != 0) return "no network namespace of the test's own (it needs root)";
  ProgramRun up;
  up.command = {"ip", "link", "set", "lo", "up"};
  ProgramResult result = runProgram(up);
  return result.status == 0 ? std::string() : "ip link set lo up failed: " + result.err;
}

// Runs nft with the arguments; true when it succeeds.
bool nft(const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.command = {"nft"};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  return runProgram(run).status == 0;
}

class PostgresDeadlinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    std::string network = ownNetwork();
    if (!network.empty()) GTEST_SKIP() << network;
    installation_ = std::make_unique<E2eInstallation>(zdb::Backend::Postgresql);
    if (installation_->failure().rfind("PostgreSQL cannot run here", 0) == 0) {
      GTEST_SKIP() << installation_->failure();
    }
    ASSERT_EQ(installation_->failure(), "");
    // One password check at a time, so that a slot held across a network wait would hold every login.
    installation_->writeServerEnvironment(
        "maxconnection = 50\nmaxpasswordchecks = 1\ndbconnecttimeout = " + std::to_string(kConnectSeconds) +
        "\ndbstatementtimeout = " + std::to_string(kStatementSeconds) + "\n");
    ASSERT_TRUE(addSqliteEnvironment());
    ASSERT_TRUE(installation_->startServers()) << installation_->failure();
  }
  void TearDown() override {
    for (pid_t pid : stopped_) kill(pid, SIGCONT);
    installation_.reset();
  }

  // The environment "lite" of the same installation, over a SQLite database with the account demo.
  bool addSqliteEnvironment() {
    const std::string p = installation_->location();
    writeWholeFile(p + "db/lite.dbenv", "backend = sqlite\npath = lite.db\n");
    writeWholeFile(p + "db/menu.mustache", "<p>On SQLite as <b>{{wit_username}}</b>.</p>\n");
    writeWholeFile(p + "demo/lite.env", "homepage = " + kMenu + "\ndbname = lite\ndbenvfile = " + p +
                                            "db/lite.dbenv\nerrorlog = " + p + "log/lite-error.log\n");
    auto ran = [](std::vector<std::string> command, const std::string& input = "") {
      ProgramRun run;
      run.command = std::move(command);
      run.input = input;
      ProgramResult result = runProgram(run);
      EXPECT_EQ(result.status, 0) << run.command[0] << ": " << result.err;
      return result.status == 0;
    };
    const std::string mvdb = p + "sbin/mvdb";
    return ran({mvdb, "--db", p + "db/lite.dbenv", "create"}) &&
           ran({mvdb, "--db", p + "db/lite.dbenv", "user", "add", "demo"}, "demo\n") &&
           ran({mvdb, "--db", p + "db/lite.dbenv", "template", "put", "tm/menu", p + "db/menu.mustache"}) &&
           ran({p + "sbin/mvimpenv", "-f", p + "demo/lite.env", "-r", "lite", "-y"});
  }

  HttpResponse login(CookieJar& jar, const std::string& env = "demo") {
    return logIn(installation_->site(), jar, env, "demo", "demo");
  }

  void stop(pid_t pid) {
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    stopped_.push_back(pid);
  }
  void resume(pid_t pid) {
    kill(pid, SIGCONT);
    std::erase(stopped_, pid);
  }

  // The server process of the one connection of the account demo.
  pid_t backendOfDemo() {
    PGconn* admin = PQconnectdb(installation_->conninfo().c_str());
    pid_t pid = -1;
    PGresult* result = PQexec(admin, "SELECT pid FROM pg_stat_activity WHERE usename = 'demo'");
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1)
      pid = std::atoi(PQgetvalue(result, 0, 0));
    PQclear(result);
    PQfinish(admin);
    return pid;
  }

  int connectionServers() const { return processesOf(installation_->location() + "sbin/mvconnd"); }
  std::string demoErrorLog() const { return readWholeFile(installation_->location() + "log/demo-error.log"); }

  // The page of a database that cannot be reached: its words, never where the database is.
  void expectUnreachablePage(const HttpResponse& answer) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("Morvane: Error Information"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("The database cannot be reached."), std::string::npos) << answer.body;
    const int port = installation_->databaseServer()->port();
    for (const std::string& secret : {installation_->conninfo(), std::string("127.0.0.1"),
                                      std::to_string(port), std::string("dbname"), std::string("host=")}) {
      EXPECT_EQ(answer.body.find(secret), std::string::npos) << secret << " is on the page:\n" << answer.body;
    }
    EXPECT_FALSE(answer.setCookies().size() > 0 &&
                 answer.setCookies()[0].rfind(kSessionCookie + "=1", 0) == 0);
  }

  // A request of a session whose database went silent: the database's page, and the session is over.
  void expectSilentDatabasePage(const HttpResponse& answer) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("Morvane: Error Information"), std::string::npos) << answer.body;
    EXPECT_NE(answer.body.find("The database did not answer in time."), std::string::npos) << answer.body;
    EXPECT_EQ(answer.body.find("Logged in as"), std::string::npos);
    std::vector<std::string> cookies = answer.setCookies();
    ASSERT_FALSE(cookies.empty());
    EXPECT_EQ(cookies[0], kSessionCookie + "=0; path=/");
  }

  std::unique_ptr<E2eInstallation> installation_;
  std::vector<pid_t> stopped_;
};

TEST_F(PostgresDeadlinesTest,
       AStoppedPostmasterGivesLoginsThePageOfAnUnreachableDatabaseAndHoldsNoSqliteLogin) {
  const pid_t postmaster = installation_->databaseServer()->pid();
  stop(postmaster);

  // Logins to PostgreSQL wait for their connect deadline, one password-check slot or not...
  std::atomic<int> finished{0};
  std::vector<HttpResponse> answers(3);
  std::vector<std::thread> waiting;
  Clock::time_point started = Clock::now();
  for (HttpResponse& answer : answers) {
    waiting.emplace_back([&] {
      CookieJar jar;
      answer = login(jar);
      finished++;
    });
  }
  ASSERT_TRUE(waitUntil([&] { return connectionServers() >= 3; })) << "the logins did not reach the servers";
  // ... while a login to SQLite of the same installation goes through before any of them has its answer.
  CookieJar lite;
  HttpResponse onSqlite = login(lite, "lite");
  int doneBeforeSqlite = finished.load();
  for (std::thread& thread : waiting) thread.join();
  Clock::time_point ended = Clock::now();
  EXPECT_EQ(onSqlite.status, 302) << onSqlite.body;
  HttpResponse menu = httpRequest(installation_->site() + kMenu, lite.header());
  EXPECT_NE(menu.body.find("On SQLite as <b>demo</b>."), std::string::npos) << menu.body;
  EXPECT_EQ(doneBeforeSqlite, 0) << "a PostgreSQL login gave up before the SQLite login got through";

  for (const HttpResponse& answer : answers) expectUnreachablePage(answer);
  EXPECT_LT(ended - started, kHang);
  // What the page leaves out, the error log says.
  std::string log = demoErrorLog();
  EXPECT_NE(log.find("The database cannot be reached. (Cannot connect to the database \"" +
                     installation_->conninfo() + "\": no answer within " + std::to_string(kConnectSeconds) +
                     " seconds.)"),
            std::string::npos)
      << log;

  resume(postmaster);
  CookieJar again;
  EXPECT_EQ(login(again).status, 302);
}

TEST_F(PostgresDeadlinesTest, AStoppedSessionServerEndsTheRequestWithTheDatabasePageAndTheSessionExits) {
  CookieJar jar;
  ASSERT_EQ(login(jar).status, 302);
  int servers = connectionServers();
  ASSERT_GE(servers, 1);
  pid_t backend = backendOfDemo();
  stop(backend);

  Clock::time_point started = Clock::now();
  HttpResponse menu = httpRequest(installation_->site() + kMenu, jar.header());
  EXPECT_LT(Clock::now() - started, kHang);
  expectSilentDatabasePage(menu);
  // The connection server let its connection go and ended with the session.
  EXPECT_TRUE(waitUntil([&] { return connectionServers() == servers - 1; })) << connectionServers();

  // The stopped server holds nothing of anybody else's: the next login works beside it.
  CookieJar again;
  ASSERT_EQ(login(again).status, 302);
  HttpResponse next = httpRequest(installation_->site() + kMenu, again.header());
  EXPECT_NE(next.body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos) << next.body;
  resume(backend);
}

TEST_F(PostgresDeadlinesTest, DroppedPacketsEndTheSessionAndTheLoginWithTheDatabasePageUntilTheyFlowAgain) {
  CookieJar jar;
  ASSERT_EQ(login(jar).status, 302);
  int servers = connectionServers();
  const std::string port = std::to_string(installation_->databaseServer()->port());
  ASSERT_TRUE(nft({"add", "table", "inet", "sysnet_cut"}));
  ASSERT_TRUE(nft({"add", "chain", "inet", "sysnet_cut", "out", "{ type filter hook output priority 0 ; }"}));
  ASSERT_TRUE(nft({"add", "rule", "inet", "sysnet_cut", "out", "tcp", "dport", port, "drop"}));

  Clock::time_point started = Clock::now();
  HttpResponse menu = httpRequest(installation_->site() + kMenu, jar.header());
  expectSilentDatabasePage(menu);
  EXPECT_TRUE(waitUntil([&] { return connectionServers() == servers - 1; })) << connectionServers();
  CookieJar refused;
  expectUnreachablePage(login(refused));
  EXPECT_LT(Clock::now() - started, kHang);

  // Once packets flow again, logins work without a restart of anything.
  ASSERT_TRUE(nft({"delete", "table", "inet", "sysnet_cut"}));
  CookieJar again;
  ASSERT_EQ(login(again).status, 302);
  HttpResponse next = httpRequest(installation_->site() + kMenu, again.header());
  EXPECT_NE(next.body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos) << next.body;
}

}  // namespace
