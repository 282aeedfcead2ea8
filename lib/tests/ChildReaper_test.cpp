// The reaper of child processes: every child it is given is noticed once when it ends, while its id is still
// its own, and then collected; many children cost it no thread of their own.
#include "lib/platform/ChildReaper.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "lib/platform/ChildProcess.h"
#include "testing/TestPatience.h"

namespace {

long threadsOfThisProcess() {
  long count = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// What the reaper reported, from its own thread.
struct Ends {
  std::mutex lock;
  std::multiset<pid_t> seen;
  std::vector<pid_t> collectedTooEarly;

  std::function<void()> recorder(pid_t pid) {
    return [this, pid] {
      // Not collected yet: the id still names the ended child, not some other process.
      const bool stillOurs = ChildProcess::exists(pid);
      std::lock_guard<std::mutex> guard(lock);
      seen.insert(pid);
      if (!stillOurs) collectedTooEarly.push_back(pid);
    };
  }
  std::size_t count() {
    std::lock_guard<std::mutex> guard(lock);
    return seen.size();
  }
};

// Children that run until their shared standard input reaches its end.
std::vector<pid_t> readersOf(int input, int n) {
  std::vector<pid_t> pids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ChildProcess::spawn("/bin/cat", input, -1);
    EXPECT_GT(pid, 0);
    if (pid > 0) pids.push_back(pid);
  }
  return pids;
}

TEST(ChildReaper, ManyChildrenEndingAtOnceAreEachNoticedOnceThenCollected) {
  constexpr int kChildren = 200;
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  Ends ends;
  std::vector<pid_t> first = readersOf(pipeEnds[0], 1);
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(ChildReaper::watch(first.front(), ends.recorder(first.front())));
  const long threadsWithOne = threadsOfThisProcess();

  std::vector<pid_t> pids = readersOf(pipeEnds[0], kChildren - 1);
  close(pipeEnds[0]);
  for (pid_t pid : pids) ASSERT_TRUE(ChildReaper::watch(pid, ends.recorder(pid)));
  pids.push_back(first.front());
  EXPECT_EQ(threadsOfThisProcess(), threadsWithOne);
  EXPECT_EQ(ChildReaper::watched(), kChildren);

  close(pipeEnds[1]);
  ASSERT_TRUE(waitUntil([&] { return ends.count() == kChildren; }, std::chrono::seconds(20))) << ends.count();
  EXPECT_TRUE(waitUntil([] { return ChildReaper::watched() == 0; }));
  std::lock_guard<std::mutex> guard(ends.lock);
  EXPECT_TRUE(ends.collectedTooEarly.empty());
  for (pid_t pid : pids) {
    EXPECT_EQ(ends.seen.count(pid), 1u) << pid;
    // Collected by the reaper: no longer a child of ours.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << pid;
    EXPECT_EQ(errno, ECHILD);
  }
}

TEST(ChildReaper, AChildThatHasEndedAlreadyIsNoticedAtOnce) {
  pid_t pid = ChildProcess::spawn("/bin/true", -1, -1);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(ChildProcess::waitForExit(pid));
  Ends ends;
  ASSERT_TRUE(ChildReaper::watch(pid, ends.recorder(pid)));
  EXPECT_TRUE(waitUntil([&] { return ends.count() == 1; }));
  EXPECT_TRUE(waitUntil([pid] { return !ChildProcess::exists(pid); }));
}

TEST(ChildReaper, AKilledChildIsNoticed) {
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  std::vector<pid_t> pids = readersOf(pipeEnds[0], 1);
  ASSERT_EQ(pids.size(), 1u);
  Ends ends;
  ASSERT_TRUE(ChildReaper::watch(pids.front(), ends.recorder(pids.front())));
  EXPECT_TRUE(ChildProcess::terminate(pids.front()));
  EXPECT_TRUE(waitUntil([&] { return ends.count() == 1; }));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(ChildReaper, IdsThatNameNoProcessAreRefused) {
  for (pid_t pid : {0, -1}) {
    EXPECT_FALSE(ChildReaper::watch(pid, [] {})) << pid;
    EXPECT_EQ(errno, ESRCH);
  }
}

}  // namespace
