// Visitors who do not log in, through the whole system: lighttpd with the CGI front end, the dispatcher with
// its pool of public sessions, real connection servers and the demo gallery's database, in an installation of
// the test's own. The test logs the pool in with an account and a public environment of its own, so that it
// can set the session's limits and read its logs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/tests/PublicTestSupport.h"
#include "testing/ProgramRun.h"
#include "testing/TestChild.h"
#include "testing/TestPatience.h"
#include "tests/e2e/E2eSupport.h"

using publictest::countOf;
using publictest::LineClient;
using publictest::waitForLog;

namespace {

const std::string kHost = computerName();
const char kHelloTemplate[] = "Hello {{wit_visitor}}, from the public.\n";
const char kCancelPage[] =
    "<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error (CGI)</h1>\r\n"
    "<h2>2003 : Unable to contact Morvane server.<br>Please contact the server administrator.</h2></body>"
    "</html>\r\n";

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs command with input on its standard input; its exit status.
int runWithInput(const std::vector<std::string>& command, const std::string& input) {
  ProgramRun run;
  run.command = command;
  run.input = input;
  run.patience = std::chrono::minutes(1);
  return runProgram(run).status;
}

// The sockets of process pid that are connected to port on this machine: their inodes, each with its state
// as /proc/net/tcp gives it ("01" is an established connection).
std::map<std::string, std::string> connectionsTo(pid_t pid, int port) {
  std::set<std::string> inodes;
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  char remote[16];
  std::snprintf(remote, sizeof remote, ":%04X", port);
  std::map<std::string, std::string> found;
  std::istringstream table(readWholeFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> peer >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (peer.size() > 5 && peer.substr(peer.size() - 5) == remote && inodes.count(inode) != 0)
      found[inode] = state;
  }
  return found;
}

class PublicSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
    ASSERT_TRUE(installation.mvdb(
        {"template", "put", "pool/hello", templateFile("hello", kHelloTemplate), "--public"}));
    ASSERT_TRUE(
        installation.mvdb({"template", "put", "pool/members", templateFile("members", "Members.\n")}));
    ASSERT_EQ(runWithInput({P() + "sbin/mvdb", "--db", P() + "db/gallery.dbenv", "user", "add", "pooltest"},
                           "pool-secret\n"),
              0);
  }

  std::string P() const { return installation.location(); }
  std::string poolLog() const { return P() + "log/pool.log"; }
  std::string pool() const { return publictest::logWithoutDates(poolLog()); }
  std::string sessionDebugLog() const { return P() + "log/public-debug.log"; }

  std::string templateFile(const std::string& name, const std::string& text) const {
    std::string path = P() + "demo/" + name + ".mustache";
    writeText(path, text);
    return path;
  }

  // Stores the test's public environment and starts the servers with a pool of sessions and more settings
  // in the server environment (which every environment takes its defaults from); returns once every session
  // of the pool has reported.
  void serve(int sessions, const std::string& serverSettings = "") {
    startPool(sessions, serverSettings, "pool-secret");
    ASSERT_TRUE(waitForLog(poolLog(), "Session available ", sessions)) << pool();
  }

  // Stores the public environment with password and starts the servers, without waiting for the pool.
  void startPool(int sessions, const std::string& serverSettings, const std::string& password) {
    std::string environment = P() + "demo/pool-public.env";
    writeText(environment, "dbname = gallery\ndbenvfile = " + P() + "db/gallery.dbenv\nuserid = pooltest\n" +
                               "passwd = " + password + "\nacslog = " + P() + "log/public-access.log\n" +
                               "acsloglevel = 2\ndebugloglevel = 1\ndebuglog = " + sessionDebugLog() + "\n");
    ASSERT_EQ(runWithInput({P() + "sbin/mvimpenv", "-f", environment, "-r", "public", "-y"}, ""), 0);
    // A limit of the test's own replaces the roomy one.
    const bool ownLimit = serverSettings.find("maxconnection") != std::string::npos;
    installation.writeServerEnvironment(
        (ownLimit ? "" : "maxconnection = 50\n") + std::string("numberpublicsessions = ") +
        std::to_string(sessions) + "\nserverlog = " + poolLog() + "\nserverloglevel = 2\n" + serverSettings);
    ASSERT_TRUE(installation.startServers()) << installation.failure();
  }

  // The port of "morvanep" in the installation's services file.
  int publicPort() const {
    std::smatch found;
    std::string services = readWholeFile(P() + "lib/services");
    if (!std::regex_search(services, found, std::regex("morvanep\t([0-9]+)/tcp"))) return 0;
    return std::stoi(found[1]);
  }

  // The identifiers of the sessions that have reported to the pool, in their order.
  std::vector<int> availableSessions() const {
    std::vector<int> ids;
    std::string log = pool();
    std::regex available("Session available ([0-9]+)\n");
    for (std::sregex_iterator each(log.begin(), log.end(), available), end; each != end; ++each) {
      ids.push_back(std::stoi((*each)[1]));
    }
    return ids;
  }

  // A front end's request for a session, as the test holds it: the identifier it is handed, 0 for none.
  int takeSession(LineClient& client) {
    client.send("REQUESTSESSION\r\n");
    if (client.readLine() != "QUEUED \n") return 0;
    std::string use = client.readLine();
    return use.rfind("USE ", 0) == 0 ? std::stoi(use.substr(4)) : 0;
  }

  HttpResponse anonymousGet(const std::string& query) {
    return httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?" + query);
  }
  HttpResponse getWithSession(int session, const std::string& query) {
    return httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?" + query,
                       "MV_SES_ID_" + kHost + "=" + std::to_string(session));
  }

  // Ends a session's dialogue the way a front end can: "EXIT" on its pipe in place of the session id.
  void endSession(int session) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = P() + "run/pipe/MORVANE/" + std::to_string(session);
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    std::string greeting;
    char c;
    while (greeting.find("333 ") == std::string::npos && ::read(fd, &c, 1) == 1) greeting += c;
    const char exitCommand[] = "EXIT\r\n";
    ASSERT_EQ(::write(fd, exitCommand, sizeof exitCommand - 1), static_cast<ssize_t>(sizeof exitCommand - 1));
    while (::read(fd, &c, 1) == 1) {
    }
    ::close(fd);
  }

  E2eInstallation installation;
};

TEST_F(PublicSessionsTest, APoolOfTwoServesTwoAnonymousRequestsAtOnce) {
  serve(2);
  std::vector<int> sessions = availableSessions();
  ASSERT_EQ(sessions.size(), 2u);

  // Two front ends are handed a session each while neither has finished with its own.
  LineClient first(publicPort());
  LineClient second(publicPort());
  int a = takeSession(first);
  int b = takeSession(second);
  EXPECT_EQ(std::set<int>({a, b}), std::set<int>(sessions.begin(), sessions.end()));
  // Each serves its get; then both are free again.
  EXPECT_NE(getWithSession(a, "WIT_template=pool/hello&visitor=A").body.find("Hello A, from the public."),
            std::string::npos);
  EXPECT_NE(getWithSession(b, "WIT_template=pool/hello&visitor=B").body.find("Hello B, from the public."),
            std::string::npos);
  EXPECT_TRUE(waitForLog(poolLog(), "READY ", 4));

  // Two browsers at once, through the web server.
  HttpResponse answers[2];
  std::thread browsers[2];
  for (int i = 0; i < 2; ++i) {
    browsers[i] = std::thread(
        [&, i] { answers[i] = anonymousGet("WIT_template=pool/hello&visitor=" + std::string(1, 'C' + i)); });
  }
  for (std::thread& browser : browsers) browser.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(answers[i].status, 200);
    EXPECT_NE(answers[i].body.find("Hello " + std::string(1, 'C' + i) + ", from the public."),
              std::string::npos)
        << answers[i].body;
    EXPECT_EQ(answers[i].setCookies().size(), 0u);
  }
  EXPECT_EQ(countOf(pool(), " assigned session "), 4);
  EXPECT_EQ(countOf(pool(), "status inconsistent"), 0) << pool();
}

TEST_F(PublicSessionsTest, APoolOfOneServesThreeAnonymousRequestsInTheirOrderOfArrival) {
  serve(1);
  // The test holds the one session, so that the three requests arrive while it is busy.
  LineClient holder(publicPort());
  int session = takeSession(holder);
  ASSERT_NE(session, 0);
  const std::vector<std::string> visitors{"first-visitor", "second-visitor", "third-visitor"};
  HttpResponse answers[3];
  std::vector<std::thread> browsers;
  for (int i = 0; i < 3; ++i) {
    browsers.emplace_back([&, i] {
      answers[i] = anonymousGet("WIT_template=pool/hello&visitor=" + visitors[static_cast<size_t>(i)]);
    });
    // The next request arrives once this one waits in the queue.
    ASSERT_TRUE(waitForLog(poolLog(), "\nREQUESTSESSION\n", i + 2)) << pool();
  }
  // The pool logs a request before it looks for a session for it, so the last look may still be under way.
  ASSERT_TRUE(waitForLog(poolLog(), "No session available in dequeueRequest\n", 3)) << pool();
  EXPECT_EQ(countOf(pool(), "No session available in dequeueRequest\n"), 3);
  // The test's own request frees the session, and the queue is served from its oldest end.
  EXPECT_NE(getWithSession(session, "WIT_template=pool/hello&visitor=holder").body.find("Hello holder"),
            std::string::npos);
  for (std::thread& browser : browsers) browser.join();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(answers[i].body.find("Hello " + visitors[static_cast<size_t>(i)] + ", from the public."),
              std::string::npos)
        << answers[i].body;
  }
  std::string served = readWholeFile(sessionDebugLog());
  std::size_t first = served.find("value [first-visitor]");
  std::size_t second = served.find("value [second-visitor]");
  std::size_t third = served.find("value [third-visitor]");
  ASSERT_NE(third, std::string::npos) << served;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(countOf(pool(), " assigned session " + std::to_string(session) + "\n"), 4);
}

TEST_F(PublicSessionsTest, AKilledSessionIsReplacedAndTheWaitingRequestIsServed) {
  serve(1);
  int killed = availableSessions().front();
  ASSERT_EQ(kill(killed, SIGKILL), 0);
  ASSERT_TRUE(waitUntilEnded(killed));
  HttpResponse answer = anonymousGet("WIT_template=pool/hello&visitor=after");
  EXPECT_NE(answer.body.find("Hello after, from the public."), std::string::npos) << answer.body;
  EXPECT_NE(pool().find("Session " + std::to_string(killed) + " has terminated\n"), std::string::npos)
      << pool();
  std::vector<int> sessions = availableSessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_NE(sessions[1], killed);
}

TEST_F(PublicSessionsTest, ASessionReportsOnTheConnectionItKeeps) {
  serve(1);
  const int session = availableSessions().front();
  const std::map<std::string, std::string> kept = connectionsTo(session, publicPort());
  ASSERT_EQ(kept.size(), 1u) << "the session holds no connection to the pool between its requests";
  EXPECT_EQ(kept.begin()->second, "01");
  for (int i = 0; i < 5; ++i) {
    const std::string visitor = "v" + std::to_string(i);
    EXPECT_NE(anonymousGet("WIT_template=pool/hello&visitor=" + visitor).body.find("Hello " + visitor),
              std::string::npos);
  }
  ASSERT_TRUE(waitForLog(poolLog(), "\nREADY " + std::to_string(session) + "\n", 6)) << pool();
  EXPECT_EQ(connectionsTo(session, publicPort()), kept);
  EXPECT_EQ(countOf(pool(), "status inconsistent"), 0) << pool();
}

// A session due for its reload count is replaced by a successor that logged in while it still served: the
// request at the reload point is handed the successor, which was ready before it came, and the replaced
// session ends without taking the waiting requests with it.
TEST_F(PublicSessionsTest, ASessionDueForItsReloadCountHandsOverToASuccessorLoggedInBeforehand) {
  serve(1, "reloadafter = 3\n");
  const int first = availableSessions().front();
  for (const char* visitor : {"one", "two"}) {
    HttpResponse answer = anonymousGet(std::string("WIT_template=pool/hello&visitor=") + visitor);
    EXPECT_NE(answer.body.find(std::string("Hello ") + visitor), std::string::npos) << answer.body;
  }
  // Its third wait is its last: the successor logs in while the session is still free to serve.
  ASSERT_TRUE(waitForLog(poolLog(), "Replacement login for " + std::to_string(first) + "\n")) << pool();
  ASSERT_TRUE(waitForLog(poolLog(), "Session " + std::to_string(first) + " replaced by ")) << pool();
  const std::vector<int> sessions = availableSessions();
  std::smatch found;
  const std::string before = pool();
  ASSERT_TRUE(std::regex_search(before, found,
                                std::regex("Session " + std::to_string(first) + " replaced by ([0-9]+)\n")));
  const int successor = std::stoi(found[1]);
  EXPECT_NE(successor, first);
  HttpResponse answer = anonymousGet("WIT_template=pool/hello&visitor=three");
  EXPECT_NE(answer.body.find("Hello three"), std::string::npos) << answer.body;
  const std::string after = pool().substr(before.size());
  EXPECT_NE(after.find("Request from "), std::string::npos) << after;
  EXPECT_NE(after.find(" assigned session " + std::to_string(successor) + "\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("No session available in dequeueRequest"), std::string::npos) << after;

  // The replaced session ends by the pool's word, not by its own limit; the pool is its size again.
  EXPECT_TRUE(waitUntilEnded(first));
  EXPECT_TRUE(waitForLog(poolLog(), "\nTERMINATESESSION " + std::to_string(first) + "\n")) << pool();
  EXPECT_EQ(pool().find("BUSYTIMEOUT " + std::to_string(first)), std::string::npos) << pool();
  EXPECT_EQ(countOf(pool(), " cancelled\n"), 0) << pool();
  EXPECT_EQ(countOf(pool(), "probeSession\n"), 0) << pool();
  EXPECT_EQ(countOf(pool(), "requestLogin\n"), 1) << pool();
  EXPECT_TRUE(isRunning(successor));
  EXPECT_NE(anonymousGet("WIT_template=pool/hello&visitor=four").body.find("Hello four"), std::string::npos);
}

// A successor that cannot log in (here the connection limit leaves no room for it) costs nothing: the session
// it was for goes on serving up to its own limit, and the failure is logged as any failed login is.
TEST_F(PublicSessionsTest, ASuccessorThatCannotLogInLeavesTheSessionServing) {
  serve(1, "reloadafter = 3\nmaxconnection = 1\n");
  const int first = availableSessions().front();
  for (const char* visitor : {"one", "two"}) {
    EXPECT_NE(anonymousGet(std::string("WIT_template=pool/hello&visitor=") + visitor).body.find(visitor),
              std::string::npos);
  }
  ASSERT_TRUE(waitForLog(poolLog(), "Replacement login for " + std::to_string(first) + "\n")) << pool();
  ASSERT_TRUE(waitForLog(poolLog(), "Public session login failed: ")) << pool();
  HttpResponse third = anonymousGet("WIT_template=pool/hello&visitor=three");
  EXPECT_NE(third.body.find("Hello three"), std::string::npos) << third.body;
  EXPECT_NE(pool().find(" assigned session " + std::to_string(first) + "\n"), std::string::npos);
  EXPECT_EQ(countOf(pool(), "Replacement login for "), 1) << pool();
  EXPECT_EQ(countOf(pool(), " cancelled\n"), 0) << pool();
}

TEST_F(PublicSessionsTest, TheEndOfASessionCancelsTheWaitingRequests) {
  serve(2);
  LineClient first(publicPort());
  LineClient second(publicPort());
  int a = takeSession(first);
  ASSERT_NE(takeSession(second), 0);
  HttpResponse waiting;
  std::thread browser([&] { waiting = anonymousGet("WIT_template=pool/hello&visitor=late"); });
  ASSERT_TRUE(waitForLog(poolLog(), "No session available in dequeueRequest\n")) << pool();
  endSession(a);
  browser.join();
  EXPECT_EQ(waiting.status, 200);
  EXPECT_NE(waiting.body.find(kCancelPage), std::string::npos) << waiting.body;
  EXPECT_NE(pool().find("\nTERMINATESESSION " + std::to_string(a) + "\n"), std::string::npos);
  EXPECT_EQ(countOf(pool(), " cancelled\n"), 1);
}

TEST_F(PublicSessionsTest, TheEndOfASessionProbesTheFreeOnes) {
  serve(2);
  LineClient holder(publicPort());
  int a = takeSession(holder);
  int b = availableSessions()[0] == a ? availableSessions()[1] : availableSessions()[0];
  endSession(a);
  ASSERT_TRUE(waitForLog(poolLog(), "CreateProcess succeeded\n")) << pool();
  // The probe is a get of a template that does not exist, on the free session, which answers and reports.
  EXPECT_TRUE(waitForLog(poolLog(), "\nREADY " + std::to_string(b) + "\n", 2)) << pool();
  EXPECT_TRUE(waitUntil([&] {
    return readWholeFile(P() + "log/morvaned.out")
               .find("3019 : The template specified as 'WIT_template' does not exist.") != std::string::npos;
  }));
  EXPECT_EQ(countOf(pool(), "status inconsistent"), 0) << pool();
  // The session that answered the probe serves visitors again.
  HttpResponse answer = anonymousGet("WIT_template=pool/hello&visitor=next");
  EXPECT_NE(answer.body.find("Hello next, from the public."), std::string::npos) << answer.body;
}

// A dispatcher killed mid-work: the sessions of its pool end by themselves, the next dispatcher clears the
// name of its termination event and the pipes no server answers any more, and counts the private sessions
// that still run against its connection limit, although it did not start them.
TEST_F(PublicSessionsTest, AKilledDispatcherLeavesNothingBehindAndItsSuccessorCountsWhatRuns) {
  serve(1, "maxconnection = 4\n");
  const std::vector<int> poolSessions = availableSessions();
  ASSERT_EQ(poolSessions.size(), 1u);
  auto login = [&] {
    HttpResponse answer = httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                                      "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo");
    std::smatch found;
    std::regex sessionCookie("MV_SES_ID_[^=]*=([0-9]+)");
    for (const std::string& cookie : answer.setCookies()) {
      if (std::regex_search(cookie, found, sessionCookie)) return std::stoi(found[1]);
    }
    return 0;
  };
  auto pipeOf = [&](int session) { return P() + "run/pipe/MORVANE/" + std::to_string(session); };
  std::vector<int> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(login());
  for (int session : sessions) ASSERT_GT(session, 0);
  // One private session dies; its dispatcher removes the pipe it left when it collects it.
  kill(sessions.back(), SIGKILL);
  ASSERT_TRUE(waitUntil([&] { return !isRunning(sessions.back()); }));
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(pipeOf(sessions.back())); }));

  const pid_t killed = installation.dispatcherPid();
  const std::string event = "/dev/shm/sem.Morvane_" + std::to_string(killed);
  ASSERT_TRUE(std::filesystem::exists(event));
  // The old pool's session ends with its dispatcher; its end is for that pool, and the new one never hears
  // of it.
  const std::size_t restarted = pool().size();
  ASSERT_TRUE(installation.killAndRestartDispatcher()) << installation.failure();

  EXPECT_TRUE(waitUntil([&] { return !isRunning(poolSessions[0]); })) << "the old pool's session still runs";
  EXPECT_FALSE(std::filesystem::exists(pipeOf(poolSessions[0])));
  EXPECT_FALSE(std::filesystem::exists(event));
  EXPECT_FALSE(std::filesystem::exists(pipeOf(sessions.back())));
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(std::filesystem::exists(pipeOf(sessions[i]))) << sessions[i];
  ASSERT_TRUE(waitForLog(poolLog(), "Session available ", 2)) << pool();
  EXPECT_EQ(pool().find(" " + std::to_string(poolSessions[0]) + "\n", restarted), std::string::npos)
      << pool();

  // Two private sessions of the old dispatcher and the new pool's one: one more login fits in four.
  EXPECT_GT(login(), 0);
  HttpResponse refused = httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                                     "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo");
  EXPECT_NE(refused.body.find("Morvane: Too many users"), std::string::npos) << refused.body;
}

TEST_F(PublicSessionsTest, ThePoolsLoginPagesGoToItsLogNotToStandardOutput) {
  serve(2);
  // A login's thread writes its answer into the log after the session has reported, so it may come later.
  ASSERT_TRUE(waitForLog(poolLog(), "Public Session Debugging", 2)) << pool();
  EXPECT_EQ(countOf(pool(), "Public session login answer:\n"), 2) << pool();
  EXPECT_EQ(countOf(pool(), "Public Session Debugging"), 2) << pool();
  EXPECT_EQ(readWholeFile(P() + "log/morvaned.out").find("Public Session Debugging"), std::string::npos);
  const std::string events = readWholeFile(installation.eventLog());
  EXPECT_EQ(countOf(events, "Public session login failed"), 0) << events;
}

TEST_F(PublicSessionsTest, APoolWhoseAccountCannotLogInIsReportedOnceAsAnErrorEvent) {
  startPool(2, "", "wrong-secret");
  // Both logins fail, each with its reason in the pool's log.
  ASSERT_TRUE(waitForLog(poolLog(), "Public session login failed: ", 2)) << pool();
  const std::string reason = "Public session login failed: Login refused: unknown user or wrong password.";
  EXPECT_EQ(countOf(pool(), reason + "\n"), 2) << pool();
  std::string events = readWholeFile(installation.eventLog());
  EXPECT_EQ(countOf(events, "\tMorvane\tError\t1\t" + reason), 1) << events;
  EXPECT_NE(events.find("until the environment \"public\" lets its account log in."), std::string::npos)
      << events;
  EXPECT_EQ(readWholeFile(P() + "log/morvaned.out").find("<h2>"), std::string::npos);
}

TEST_F(PublicSessionsTest, APublicSessionIsRefusedATemplateThatIsNotPublic) {
  serve(1);
  HttpResponse answer = anonymousGet("WIT_template=pool/members");
  EXPECT_NE(answer.body.find("<h2>3025 : Access to template denied.<br>You must be logged in to use this "
                             "template.</h2>"),
            std::string::npos)
      << answer.body;
  EXPECT_EQ(answer.body.find("Members."), std::string::npos);
  // The session stays and serves the next visitor.
  EXPECT_NE(anonymousGet("WIT_template=pool/hello&visitor=x").body.find("Hello x"), std::string::npos);
  EXPECT_EQ(availableSessions().size(), 1u);
}

// A burst of visitors makes a pool of 2 grow while they wait, never past its maximum nor the connection
// limit; once the burst is over the extra sessions end after standing free, and the pool is 2 again. In the
// second case a private session takes one of the 4 connection servers, so a pool login beyond them is
// refused and the pool serves on with 3.
struct GrowthCase {
  const char* name;
  std::string settings;
  bool privateSession;
  int most;
};

class PoolGrowthTest : public PublicSessionsTest, public ::testing::WithParamInterface<GrowthCase> {
 protected:
  std::string status() const {
    ProgramRun run;
    run.command = {P() + "sbin/mvstatus"};
    run.patience = std::chrono::minutes(1);
    return runProgram(run).out;
  }
  static int number(const std::string& report, const std::string& pattern) {
    std::smatch found;
    return std::regex_search(report, found, std::regex(pattern)) ? std::stoi(found[1]) : -1;
  }
};

TEST_P(PoolGrowthTest, GrowsWhileVisitorsWaitAndShrinksBackWhenIdle) {
  const GrowthCase& c = GetParam();
  serve(2, c.settings);
  CookieJar member;
  if (c.privateSession) {
    std::string environment = P() + "demo/pool-members.env";
    writeText(environment,
              "dbname = gallery\ndbenvfile = " + P() + "db/gallery.dbenv\nhomepage = pool/members\n");
    ASSERT_EQ(runWithInput({P() + "sbin/mvimpenv", "-f", environment, "-r", "poolmembers", "-y"}, ""), 0);
    ASSERT_EQ(logIn(installation.site(), member, "poolmembers", "pooltest", "pool-secret").status, 302);
  }

  std::atomic<bool> burstOver{false};
  std::atomic<int> served{0};
  int mostInPool = 0;
  int mostRunning = 0;
  std::thread watcher([&] {
    while (!burstOver) {
      std::string report = status();
      mostInPool = std::max(mostInPool, number(report, "\npublic sessions: ([0-9]+) of 2"));
      mostRunning = std::max(mostRunning, number(report, "\nconnection servers: ([0-9]+) running"));
    }
  });
  std::vector<std::thread> visitors;
  constexpr int kVisitors = 16;
  constexpr int kPagesEach = 12;
  for (int v = 0; v < kVisitors; ++v) {
    visitors.emplace_back([&, v] {
      for (int i = 0; i < kPagesEach; ++i) {
        std::string name = std::to_string(v) + "x" + std::to_string(i);
        HttpResponse page = anonymousGet("WIT_template=pool/hello&visitor=" + name);
        if (page.body.find("Hello " + name + ", from the public.") != std::string::npos) ++served;
      }
    });
  }
  for (std::thread& visitor : visitors) visitor.join();
  burstOver = true;
  watcher.join();

  EXPECT_EQ(served, kVisitors * kPagesEach);
  EXPECT_GT(countOf(pool(), "Pool grows to "), 0) << pool();
  EXPECT_GT(mostInPool, 2) << pool();
  EXPECT_LE(mostInPool, c.most);
  EXPECT_EQ(countOf(pool(), "Pool grows to " + std::to_string(c.most + 1) + "\n"), 0) << pool();
  if (c.privateSession) {
    EXPECT_LE(mostRunning, 4);
  }
  std::string report;
  // The extra sessions end 10 seconds after their last request.
  EXPECT_TRUE(waitUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        report = status();
        return report.find("\npublic sessions: 2 of 2, up to " + std::to_string(c.most) + "\n") !=
               std::string::npos;
      },
      std::chrono::seconds(40)))
      << report << pool();
  EXPECT_GT(countOf(pool(), "Pool shrinks to "), 0) << pool();
  // The two that stay serve on.
  EXPECT_NE(anonymousGet("WIT_template=pool/hello&visitor=after").body.find("Hello after, from the public."),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Burst, PoolGrowthTest,
                         ::testing::Values(GrowthCase{"UpToItsMaximum", "maxpublicsessions = 6\n", false, 6},
                                           GrowthCase{"WithinTheConnectionLimit",
                                                      "maxpublicsessions = 6\nmaxconnection = 4\n", true, 4}),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PublicSessionsTest, WithoutAPoolAnAnonymousRequestGetsPage2003) {
  installation.writeServerEnvironment("maxconnection = 50\n");
  ASSERT_TRUE(installation.startServers()) << installation.failure();
  EXPECT_FALSE(LineClient(publicPort()).connected());
  HttpResponse answer = anonymousGet("WIT_template=pool/hello");
  EXPECT_NE(answer.body.find(kCancelPage), std::string::npos) << answer.body;
}

// The demo as it is set up: visitors browse the gallery from the login page without an account of their own.
TEST_F(PublicSessionsTest, TheDemoLetsVisitorsBrowseWithoutLoggingIn) {
  ASSERT_TRUE(installation.startServers()) << installation.failure();
  HttpResponse start = httpRequest(installation.site() + "/");
  EXPECT_NE(start.body.find("href=\"/cgi-bin/zdb-get.exe?WIT_template=tm/visit\""), std::string::npos);
  HttpResponse gallery;
  ASSERT_TRUE(waitUntil([&] {
    gallery = anonymousGet("WIT_template=tm/visit");
    return gallery.body.find("Visit the gallery") != std::string::npos;
  })) << gallery.body;
  EXPECT_NE(gallery.body.find("Sunrise over the Dunes"), std::string::npos) << gallery.body;
  HttpResponse painting = anonymousGet("WIT_template=tm/visit-painting&WIT_oid=Gallery::Painting::p1");
  EXPECT_NE(painting.body.find("<h1>Sunrise over the Dunes</h1>"), std::string::npos) << painting.body;
  HttpResponse picture = anonymousGet("WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml");
  EXPECT_EQ(picture.header("Content-type").value_or(""), "image/svg+xml");
  EXPECT_NE(picture.body.find("<svg"), std::string::npos);
  // The pages of logged-in users stay theirs, and so do the curator's notes and the sign, as the page says.
  EXPECT_NE(gallery.body.find("Log in</a> to see the curator's notes and the gallery's sign."),
            std::string::npos);
  EXPECT_NE(anonymousGet("WIT_template=pool/members").body.find("3025 : "), std::string::npos);
  HttpResponse notes = anonymousGet("WIT_oid=Gallery::Document::notes&WIT_ctype=text/plain");
  EXPECT_NE(notes.body.find("3025 : "), std::string::npos) << notes.body;
  EXPECT_EQ(notes.body.find("Curator's notes"), std::string::npos);
  EXPECT_NE(anonymousGet("WIT_oid=Gallery::Image::logo&WIT_ctype=image/png").body.find("3025 : "),
            std::string::npos);
}

}  // namespace
