// The dispatcher as a real process: its start, its connection limit and refusal, its stop through the
// termination event and the signals, its failures, and its defaults.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/tests/DispatcherTestSupport.h"
#include "lib/ServerSocket.h"
#include "lib/platform/ComputerName.h"
#include "testing/TestFiles.h"

namespace {

// A login as the dispatcher's peer sees it: a connection that gets the greeting of its own connection
// server, or the refusal.
std::string firstWords(Client& client) { return maskDate(client.reader().readUntil("command,\r\n")); }

// Waits until the dispatcher has n children.
bool waitForChildren(pid_t dispatcher, std::size_t n) {
  for (int poll = 0; poll < 2000; ++poll) {
    if (childrenOf(dispatcher).size() == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string terminationEventOf(pid_t dispatcher) { return "/Morvane_" + std::to_string(dispatcher); }

// Whether process pid has a handler of its own for SIGTERM.
bool catchesSigterm(pid_t pid) {
  std::istringstream status(readWholeFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
  }
  return false;
}

// Waits until the stop handler is in place: the termination event exists and SIGTERM is caught.
bool waitForStopHandler(pid_t dispatcher) {
  for (int poll = 0; poll < 2000; ++poll) {
    sem_t* event = sem_open(terminationEventOf(dispatcher).c_str(), 0);
    if (event != SEM_FAILED) sem_close(event);
    if (event != SEM_FAILED && catchesSigterm(dispatcher)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Starts the dispatcher and waits until it serves: it closes its standard error once its listeners are
  // open, and then sets up its stop handler.
  std::unique_ptr<DispatcherProcess> start() {
    auto dispatcher = std::make_unique<DispatcherProcess>(installation);
    EXPECT_EQ(dispatcher->startLine(), "Start Morvane server\n");
    EXPECT_EQ(dispatcher->standardError(), "");
    EXPECT_TRUE(waitForStopHandler(dispatcher->pid()));
    return dispatcher;
  }

  DispatcherInstallation installation;
};

TEST_F(DispatcherTest, StartsWithItsLineAndEventAndClosesStandardError) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  // Standard error has reached its end while the dispatcher still runs, and descriptor 2 stays taken.
  EXPECT_TRUE(childrenOf(dispatcher->pid()).empty());
  EXPECT_EQ(kill(dispatcher->pid(), 0), 0);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(dispatcher->pid()) + "/fd/2"),
            "/dev/null");
  std::string events = readWholeFile(installation.eventLog());
  EXPECT_NE(events.find("\tMorvane\tInformation\t2\tThe Morvane dispatcher has started.\n"),
            std::string::npos)
      << events;
  EXPECT_EQ(events.find("stopped"), std::string::npos);
}

TEST_F(DispatcherTest, EachClientGetsAConnectionServerOfItsOwn) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  Client first(installation.port());
  Client second(installation.port());
  EXPECT_EQ(firstWords(first), kGreeting);
  EXPECT_EQ(firstWords(second), kGreeting);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), 2));

  // The connection belongs to the connection server alone: when it ends, its client sees the end.
  std::vector<pid_t> servers = childrenOf(dispatcher->pid());
  for (pid_t server : servers) kill(server, SIGKILL);
  EXPECT_TRUE(first.reader().atEnd());
  EXPECT_TRUE(second.reader().atEnd());
  EXPECT_TRUE(waitForChildren(dispatcher->pid(), 0));
  EXPECT_EQ(kill(dispatcher->pid(), 0), 0);
}

TEST_F(DispatcherTest, ConnectionServersRunInTheCLocaleUnlessLangIsSet) {
  for (const char* lang : {static_cast<const char*>(nullptr), "de_DE.UTF-8"}) {
    SCOPED_TRACE(lang ? lang : "no LANG");
    std::unique_ptr<DispatcherProcess> dispatcher;
    {
      ScopedEnv language("LANG", lang);
      dispatcher = start();
    }
    Client client(installation.port());
    EXPECT_EQ(firstWords(client), kGreeting);
    ASSERT_TRUE(waitForChildren(dispatcher->pid(), 1));
    std::istringstream environment(
        readWholeFile("/proc/" + std::to_string(childrenOf(dispatcher->pid())[0]) + "/environ"));
    std::vector<std::string> variables;
    for (std::string variable; std::getline(environment, variable, '\0');) variables.push_back(variable);
    std::string expected = std::string("LANG=") + (lang ? lang : "C");
    EXPECT_NE(std::find(variables.begin(), variables.end(), expected), variables.end()) << expected;
  }
}

TEST_F(DispatcherTest, AClientFromAnotherOwnAddressIsServed) {
  std::vector<std::string> own;
  ifaddrs* interfaces = nullptr;
  ASSERT_EQ(getifaddrs(&interfaces), 0);
  for (ifaddrs* each = interfaces; each != nullptr; each = each->ifa_next) {
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    in_addr address = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    own.push_back(inet_ntop(AF_INET, &address, text, sizeof text));
  }
  freeifaddrs(interfaces);
  if (own.empty()) GTEST_SKIP() << "this machine has no address besides loopback";

  std::unique_ptr<DispatcherProcess> dispatcher = start();
  for (const std::string& address : own) {
    Client client(installation.port(), address.c_str());
    ASSERT_TRUE(client.connected()) << address;
    EXPECT_EQ(firstWords(client), kGreeting) << address;
  }
}

struct LimitCase {
  const char* name;
  const char* serverEnvironment;
  int served;   // of the clients, in order, the first this many get a connection server
  int clients;  // all clients, connected one after the other
};

// The case's name, so that the registered test names stay the same from one build to the next.
void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ConnectionLimitTest : public DispatcherTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ConnectionLimitTest, ClientsBeyondTheLimitGetTheRefusalAndAreClosed) {
  installation.writeServerEnvironment(GetParam().serverEnvironment);
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  std::vector<std::unique_ptr<Client>> clients;
  for (int n = 0; n < GetParam().clients; ++n) {
    clients.push_back(std::make_unique<Client>(installation.port()));
    Client& client = *clients.back();
    if (n < GetParam().served) {
      EXPECT_EQ(firstWords(client), kGreeting) << "client " << n;
      EXPECT_TRUE(waitForChildren(dispatcher->pid(), static_cast<std::size_t>(n + 1)));
    } else {
      // Nothing but the refusal, and then the end of the connection.
      EXPECT_EQ(maskDate(client.reader().readToEnd()), kRefusal) << "client " << n;
    }
  }
  EXPECT_EQ(childrenOf(dispatcher->pid()).size(), static_cast<std::size_t>(GetParam().served));
}

INSTANTIATE_TEST_SUITE_P(Limits, ConnectionLimitTest,
                         ::testing::Values(LimitCase{"Two", "maxconnection = 2\n", 2, 3},
                                           LimitCase{"MinusOneRefusesAll", "maxconnection = -1\n", 0, 2},
                                           LimitCase{"ZeroIsNoLimit", "maxconnection = 0\n", 4, 4},
                                           LimitCase{"MissingIsNoLimit", "serverloglevel = 0\n", 4, 4},
                                           LimitCase{"NameIgnoresCase", "MaxConnection = 1\n", 1, 2}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST_F(DispatcherTest, ALoginIsServedAgainOnceAConnectionServerHasEnded) {
  installation.writeServerEnvironment("maxconnection = 2\n");
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  Client first(installation.port());
  Client second(installation.port());
  EXPECT_EQ(firstWords(first), kGreeting);
  EXPECT_EQ(firstWords(second), kGreeting);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), 2));
  Client refused(installation.port());
  EXPECT_EQ(maskDate(refused.reader().readToEnd()), kRefusal);

  // A connection server whose front end goes away ends; once it is gone its place is free.
  first.close();
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), 1));
  Client third(installation.port());
  EXPECT_EQ(firstWords(third), kGreeting);
}

TEST_F(DispatcherTest, WithoutPublicSessionsThePublicServiceIsNotListenedOn) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  EXPECT_FALSE(Client(installation.publicPort()).connected());
  EXPECT_TRUE(Client(installation.port()).connected());
}

TEST_F(DispatcherTest, WithPublicSessionsThePublicServiceIsListenedOn) {
  installation.writeServerEnvironment("maxconnection = 3\nnumberpublicsessions = 5\n");
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  EXPECT_TRUE(Client(installation.publicPort()).connected());
}

// The address the dispatcher listens on: the computer name's, as numbers and dots.
std::string ownAddress() {
  std::optional<in_addr> address = ComputerName::ipv4Address(ComputerName::read()->c_str());
  char numeric[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &*address, numeric, sizeof numeric);
  return numeric;
}

TEST_F(DispatcherTest, PublishesWhereItListensUntilItStops) {
  const struct {
    const char* environment;
    bool pool;
  } cases[] = {{"maxconnection = 3\n", false}, {"maxconnection = 3\nnumberpublicsessions = 2\n", true}};
  const std::string file = installation.location() + "run/morvaned.listeners";
  for (const auto& c : cases) {
    installation.writeServerEnvironment(c.environment);
    std::unique_ptr<DispatcherProcess> dispatcher = start();
    std::string expected = "morvane " + ownAddress() + " " + std::to_string(installation.port()) + "\n";
    if (c.pool)
      expected += "morvanep " + ownAddress() + " " + std::to_string(installation.publicPort()) + "\n";
    EXPECT_EQ(readWholeFile(file), expected) << c.environment;
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));

    kill(dispatcher->pid(), SIGTERM);
    EXPECT_EQ(dispatcher->wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(file)) << c.environment;
    EXPECT_FALSE(std::filesystem::exists(installation.location() + "run/morvaned.pid")) << c.environment;
  }
}

struct StopCase {
  const char* name;
  void (*stop)(pid_t dispatcher);
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopTest : public DispatcherTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsTheConnectionServersReportsTheStopAndExitsWithZero) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  Client first(installation.port());
  Client second(installation.port());
  EXPECT_EQ(firstWords(first), kGreeting);
  EXPECT_EQ(firstWords(second), kGreeting);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), 2));
  std::vector<pid_t> servers = childrenOf(dispatcher->pid());

  GetParam().stop(dispatcher->pid());
  EXPECT_EQ(dispatcher->wait(), 0);
  for (pid_t server : servers) EXPECT_TRUE(waitUntilGone(server)) << server;
  EXPECT_TRUE(first.reader().atEnd());
  EXPECT_FALSE(std::filesystem::exists(installation.location() + "run/morvaned.listeners"));
  std::string events = readWholeFile(installation.eventLog());
  EXPECT_NE(events.find("\tMorvane\tInformation\t2\tThe Morvane dispatcher has stopped.\n"),
            std::string::npos)
      << events;
}

void setTerminationEvent(pid_t dispatcher) {
  sem_t* event = sem_open(terminationEventOf(dispatcher).c_str(), 0);
  ASSERT_NE(event, SEM_FAILED);
  sem_post(event);
  sem_close(event);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopTest,
                         ::testing::Values(StopCase{"TerminationEvent", setTerminationEvent},
                                           StopCase{"Sigterm", [](pid_t pid) { kill(pid, SIGTERM); }},
                                           StopCase{"Sigint", [](pid_t pid) { kill(pid, SIGINT); }}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

TEST_F(DispatcherTest, TheTerminationEventGoesWithTheDispatcher) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  pid_t pid = dispatcher->pid();
  kill(pid, SIGTERM);
  EXPECT_EQ(dispatcher->wait(), 0);
  EXPECT_EQ(sem_open(terminationEventOf(pid).c_str(), 0), SEM_FAILED);
}

// A killed dispatcher cannot take its termination event's name along; the next dispatcher removes it.
TEST_F(DispatcherTest, TheEventOfAKilledDispatcherIsRemovedByTheNextOne) {
  std::unique_ptr<DispatcherProcess> killed = start();
  const pid_t pid = killed->pid();
  kill(pid, SIGKILL);
  ASSERT_EQ(killed->wait(), 128 + SIGKILL);
  // Any dispatcher that starts on this machine clears such leftovers, and other tests start theirs beside
  // this one: when one of them was quicker, the leftover is put back as the killed dispatcher left it.
  sem_t* left = sem_open(terminationEventOf(pid).c_str(), O_CREAT, 0600, 0);
  ASSERT_NE(left, SEM_FAILED) << "the killed dispatcher's event cannot be put back";
  sem_close(left);

  std::unique_ptr<DispatcherProcess> next = start();
  EXPECT_EQ(sem_open(terminationEventOf(pid).c_str(), 0), SEM_FAILED);
}

// Another program's listener on port, held to the end of the test program.
void holdPort(int port) {
  static std::vector<std::unique_ptr<ServerSocket>> held;
  held.push_back(std::make_unique<ServerSocket>(port));
}

struct FailureCase {
  const char* name;
  // Prepares the installation; may start something that must live while the dispatcher starts.
  void (*prepare)(DispatcherInstallation& installation, std::unique_ptr<DispatcherProcess>& first);
  // The first line is the fixed text; a second names what to fix.
  std::string (*standardError)(DispatcherInstallation& installation);
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartFailureTest : public DispatcherTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailureTest, WritesItsTextAndExitsWithOne) {
  std::unique_ptr<DispatcherProcess> first;
  GetParam().prepare(installation, first);
  DispatcherProcess second(installation);
  EXPECT_EQ(second.startLine(), "Start Morvane server\n");
  const std::string expected = GetParam().standardError(installation);
  EXPECT_EQ(second.standardError(), expected);
  EXPECT_EQ(second.wait(), 1);
  // The failed start is an error event with both lines, and no start was announced for it.
  std::string events = readWholeFile(installation.eventLog());
  std::string event = expected.substr(0, expected.find('\n'));
  if (expected.find("morvaned: ") != std::string::npos) {
    event += ": " + expected.substr(expected.find("morvaned: ") + 10);
  } else {
    event += "\n";
  }
  EXPECT_NE(events.find("\tMorvane\tError\t1\t" + event), std::string::npos) << events;
  const std::string started = "\tInformation\t2\tThe Morvane dispatcher has started.";
  size_t starts = 0;
  for (size_t at = events.find(started); at != std::string::npos; at = events.find(started, at + 1)) ++starts;
  EXPECT_EQ(starts, first ? 1u : 0u) << events;
  if (first) {
    EXPECT_EQ(kill(first->pid(), 0), 0) << "the first dispatcher must go on";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureTest,
    ::testing::Values(
        FailureCase{"SecondDispatcher",
                    [](DispatcherInstallation& installation, std::unique_ptr<DispatcherProcess>& first) {
                      first = std::make_unique<DispatcherProcess>(installation);
                      first->startLine();
                      first->standardError();
                    },
                    [](DispatcherInstallation& installation) {
                      return "Address already in use\nmorvaned: a dispatcher of this installation is running "
                             "already: it listens at " +
                             installation.location() + "run/morvaned.sock\n";
                    }},
        FailureCase{"PortTaken",
                    [](DispatcherInstallation& installation, std::unique_ptr<DispatcherProcess>&) {
                      holdPort(installation.port());
                    },
                    [](DispatcherInstallation& installation) {
                      return "Address already in use\nmorvaned: the port " +
                             std::to_string(installation.port()) +
                             " of the service \"morvane\" is taken by another program\n";
                    }},
        FailureCase{"PublicPortTaken",
                    [](DispatcherInstallation& installation, std::unique_ptr<DispatcherProcess>&) {
                      // A free port for "morvane", a taken one for "morvanep".
                      holdPort(installation.port());
                      installation.writeServerEnvironment("numberpublicsessions = 1\n");
                      installation.writeServices("morvane\t" + std::to_string(unusedPort()) +
                                                 "/tcp\nmorvanep\t" + std::to_string(installation.port()) +
                                                 "/tcp\n");
                    },
                    [](DispatcherInstallation& installation) {
                      return "Address already in use\nmorvaned: the port " +
                             std::to_string(installation.port()) +
                             " of the service \"morvanep\" is taken by another program\n";
                    }},
        FailureCase{"UnreadableServerEnvironment",
                    [](DispatcherInstallation& installation, std::unique_ptr<DispatcherProcess>&) {
                      std::filesystem::create_directory(installation.location() + "lib/server.env");
                    },
                    [](DispatcherInstallation&) {
                      return std::string("Catch exception 'CannotOpenFileException'\n");
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(DispatcherTest, AConnectionServerThatCannotStartEndsTheDispatcher) {
  std::filesystem::remove(installation.location() + "sbin/mvconnd");
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  Client client(installation.port());
  EXPECT_EQ(dispatcher->wait(), 1);
  EXPECT_TRUE(client.reader().atEnd());
  // Standard error is closed by then; the event log says why.
  std::string events = readWholeFile(installation.eventLog());
  // It names the file it tried, which shows a wrong installation folder at once.
  EXPECT_NE(
      events.find("\tMorvane\tError\t1\tCatch exception 'CannotCreateConcurrentException': cannot run " +
                  installation.location() + "sbin/mvconnd: No such file or directory\n"),
      std::string::npos)
      << events;
}

TEST_F(DispatcherTest, RunsWithEveryDefaultWithoutServerEnvironmentOrRegistryKey) {
  // No server.env in P/lib, and nothing in the registry but the product location.
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  std::vector<std::unique_ptr<Client>> clients;
  for (int n = 0; n < 3; ++n) {
    clients.push_back(std::make_unique<Client>(installation.port()));
    EXPECT_EQ(firstWords(*clients.back()), kGreeting);
  }
  EXPECT_FALSE(Client(installation.publicPort()).connected());
}

}  // namespace
