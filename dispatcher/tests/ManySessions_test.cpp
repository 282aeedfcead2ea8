// The dispatcher with many connection servers at once, as a real process: its threads do not grow with the
// sessions, many servers ending at once are all noticed and leave nothing behind, its stop ends them all, and
// its descriptor limit is raised at start and turns into a refusal when it is reached.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/DescriptorLimit.h"
#include "dispatcher/tests/DispatcherTestSupport.h"

namespace {

constexpr int kManySessions = 50;

std::string procFile(pid_t pid, const char* name) { return "/proc/" + std::to_string(pid) + "/" + name; }

// A field of /proc/PID/status, such as "Threads".
long statusField(pid_t pid, const std::string& field) {
  std::istringstream status(readWholeFile(procFile(pid, "status")));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

long descriptorsOf(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(procFile(pid, "fd"))) ++count;
  return count;
}

// The soft and hard limits on open files of process pid, from /proc/PID/limits.
std::pair<std::string, std::string> openFileLimits(pid_t pid) {
  std::istringstream limits(readWholeFile(procFile(pid, "limits")));
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max open files", 0) != 0) continue;
    std::istringstream values(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    values >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

bool waitForChildren(pid_t dispatcher, std::size_t n) {
  return waitUntil([&] { return childrenOf(dispatcher).size() == n; }, std::chrono::seconds(20));
}

// Sets this process's limit on open files for as long as it lives (a dispatcher started meanwhile inherits
// it), and puts the old one back.
class OpenFileLimit {
 public:
  OpenFileLimit(rlim_t soft, rlim_t hard) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit limit{soft, hard};
    applied_ = setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }
  ~OpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  bool applied() const { return applied_; }

 private:
  rlimit saved_{};
  bool applied_ = false;
};

class ManySessionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<DispatcherProcess> start() {
    auto dispatcher = std::make_unique<DispatcherProcess>(installation);
    EXPECT_EQ(dispatcher->startLine(), "Start Morvane server\n");
    EXPECT_EQ(dispatcher->standardError(), "");
    return dispatcher;
  }

  // Logs n more front ends in, each of which is greeted by a connection server of its own.
  void connect(int n) {
    for (int i = 0; i < n; ++i) {
      clients.push_back(std::make_unique<Client>(installation.port()));
      ASSERT_EQ(maskDate(clients.back()->reader().readUntil("command,\r\n")), kGreeting) << clients.size();
    }
  }

  DispatcherInstallation installation;
  std::vector<std::unique_ptr<Client>> clients;
};

TEST_F(ManySessionsTest, ThreadsStayFlatAndNothingIsKeptOnceTheServersHaveEnded) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  const pid_t pid = dispatcher->pid();
  connect(1);
  ASSERT_TRUE(waitForChildren(pid, 1));
  clients.clear();
  ASSERT_TRUE(waitForChildren(pid, 0));
  // Counted once the first server has been collected: the one thread that notices the end of every child
  // starts with the first child, and may still be starting while that child is already there.
  const long threadsWithOne = statusField(pid, "Threads");
  const long descriptorsIdle = descriptorsOf(pid);

  connect(kManySessions - 1);
  ASSERT_TRUE(waitForChildren(pid, kManySessions - 1));
  connect(1);
  ASSERT_TRUE(waitForChildren(pid, kManySessions));
  EXPECT_EQ(statusField(pid, "Threads"), threadsWithOne);

  // The servers all go at once; every one of them is collected, and what the dispatcher held for each
  // goes with it.
  for (pid_t server : childrenOf(pid)) kill(server, SIGKILL);
  ASSERT_TRUE(waitForChildren(pid, 0));
  clients.clear();
  EXPECT_TRUE(waitUntil([&] { return descriptorsOf(pid) == descriptorsIdle; })) << descriptorsOf(pid);
  EXPECT_EQ(statusField(pid, "Threads"), threadsWithOne);
}

TEST_F(ManySessionsTest, ServersEndingAtOnceGiveTheirPlacesBack) {
  installation.writeServerEnvironment("maxconnection = " + std::to_string(kManySessions) + "\n");
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  connect(kManySessions);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), kManySessions));
  for (pid_t server : childrenOf(dispatcher->pid())) kill(server, SIGKILL);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), 0));
  clients.clear();

  // The count is the enrolled list's: had one ended server stayed on it, one of these would be refused.
  connect(kManySessions);
  Client beyond(installation.port());
  EXPECT_EQ(maskDate(beyond.reader().readToEnd()), kRefusal);
}

TEST_F(ManySessionsTest, TheStopEndsEveryServer) {
  std::unique_ptr<DispatcherProcess> dispatcher = start();
  connect(kManySessions);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), kManySessions));
  std::vector<pid_t> servers = childrenOf(dispatcher->pid());
  kill(dispatcher->pid(), SIGTERM);
  EXPECT_EQ(dispatcher->wait(), 0);
  for (pid_t server : servers) EXPECT_TRUE(waitUntilGone(server)) << server;
  for (auto& client : clients) EXPECT_TRUE(client->reader().atEnd());
}

TEST_F(ManySessionsTest, TheSoftDescriptorLimitIsRaisedToTheHardOne) {
  rlimit current{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
  if (current.rlim_max < 512) GTEST_SKIP() << "the hard limit on open files is too low here";
  std::unique_ptr<DispatcherProcess> dispatcher;
  {
    OpenFileLimit lowered(256, current.rlim_max);
    ASSERT_TRUE(lowered.applied());
    dispatcher = start();
  }
  auto [soft, hard] = openFileLimits(dispatcher->pid());
  EXPECT_EQ(soft, hard);
  EXPECT_EQ(hard, current.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(current.rlim_max));
}

TEST_F(ManySessionsTest, ALoginBeyondTheDescriptorsLeftIsRefusedAndTheCapIsReported) {
  constexpr int kRoom = 2;
  installation.writeServerEnvironment("maxconnection = 10\n");
  std::unique_ptr<DispatcherProcess> dispatcher;
  {
    OpenFileLimit lowered(kDescriptorsBesideSessions + kRoom, kDescriptorsBesideSessions + kRoom);
    if (!lowered.applied()) GTEST_SKIP() << "cannot lower the limit on open files";
    dispatcher = start();
  }
  connect(kRoom);
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), kRoom));
  Client beyond(installation.port());
  EXPECT_EQ(maskDate(beyond.reader().readToEnd()), kRefusal);
  EXPECT_EQ(childrenOf(dispatcher->pid()).size(), static_cast<std::size_t>(kRoom));

  std::string events = readWholeFile(installation.eventLog());
  EXPECT_NE(
      events.find("\tMorvane\tInformation\t2\tThe descriptor limit leaves room for 2 connection servers, "
                  "fewer than maxconnection (10); raise the limit (LimitNOFILE) to serve them all\n"),
      std::string::npos)
      << events;

  // A place freed is a place to serve again.
  clients.front()->close();
  ASSERT_TRUE(waitForChildren(dispatcher->pid(), kRoom - 1));
  connect(1);
}

TEST(SessionsWithinDescriptors, LeavesTheDispatchersOwnShareAndThePoolsOut) {
  struct Case {
    int limit;
    int pool;
    int sessions;
  };
  for (Case c : {Case{1024, 0, 1024 - kDescriptorsBesideSessions}, Case{20000, 100, 20000 - 100 - 64},
                 Case{kDescriptorsBesideSessions, 0, 0}, Case{10, 5, 0}, Case{1 << 30, 0, (1 << 30) - 64}}) {
    EXPECT_EQ(sessionsWithinDescriptors(c.limit, c.pool), c.sessions) << c.limit << " " << c.pool;
  }
}

}  // namespace
