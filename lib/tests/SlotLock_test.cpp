// The machine-wide bound of slots: how many processes hold one at once, and what frees one.
#include "lib/SlotLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lib/tests/SystemTestSupport.h"

namespace {

// Appends one line with a single write, which O_APPEND keeps whole beside other processes' lines.
bool appendLine(const std::string& path, const std::string& line) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) return false;
  std::string text = line + "\n";
  // A short write counts as a failure and is not continued, since a second write could land behind
  // another process's line.
  bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return whole;
}

TEST(SlotLockTest, NoMoreHoldersAtOnceThanSlotsAndEveryProcessGetsOne) {
  TempDir dir;
  const std::string trace = dir.file("trace");
  constexpr int kSlots = 2;
  constexpr int kProcesses = 8;
  std::vector<std::unique_ptr<TestChild>> children;
  for (int i = 0; i < kProcesses; ++i) {
    // The exit status tells the failures apart: 1 for no slot, 2 for a trace line that could not
    // be written.
    children.push_back(std::make_unique<TestChild>([&] {
      SlotLock slot(dir.file("check"), kSlots);
      if (!slot.held()) return 1;
      if (!appendLine(trace, "in " + slot.path())) return 2;
      // Holding the slot for a while makes the children overlap; without it they might run one
      // after another and never fill both slots.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      // The line is written before slot is destroyed, so the next holder's "in" cannot precede
      // this "out" and look like a second holder.
      return appendLine(trace, "out " + slot.path()) ? 0 : 2;
    }));
  }
  for (auto& child : children) EXPECT_EQ(child->wait(), 0);

  std::istringstream lines(readWholeFile(trace));
  std::string word, path;
  int holders = 0, most = 0, entries = 0;
  std::vector<std::string> held;
  // Replays the trace in file order: "in A, in B, out A, in C" takes holders through 1, 2, 1, 2
  // and leaves most at 2.
  while (lines >> word >> path) {
    if (word == "in") {
      ++entries;
      most = std::max(most, ++holders);
      for (const std::string& other : held) EXPECT_NE(other, path) << "two holders of one slot";
      held.push_back(path);
    } else {
      --holders;
      std::erase(held, path);
    }
  }
  EXPECT_EQ(entries, kProcesses);
  EXPECT_EQ(holders, 0);
  // Equality also shows that both slots were in use at once, which an upper bound would not.
  EXPECT_EQ(most, kSlots);
}

TEST(SlotLockTest, AKilledHolderFreesItsSlot) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  TestChild holder([&] {
    SlotLock slot(dir.file("check"), 1);
    char c = slot.held() ? 'h' : 'n';
    // The byte tells the parent that the slot is taken, so the waiter cannot start first and win
    // it.
    if (write(ready[1], &c, 1) != 1) return 2;
    pause();
    return 0;
  });
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(c, 'h');

  std::atomic<bool> held{false};
  std::thread waiter([&] {
    SlotLock slot(dir.file("check"), 1);
    held = slot.held();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(held) << "the slot was taken while its holder ran";
  // SIGKILL runs no destructor, so the slot has to come free through the process's end alone.
  kill(holder.pid(), SIGKILL);
  // Only after the join is held final; the waiter sets it once its constructor returns.
  waiter.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
}

TEST(SlotLockTest, WithoutAFolderForTheSlotsNothingIsHeldAndNothingWaits) {
  TempDir dir;
  SlotLock first(dir.file("missing/check"), 1);
  // With one slot, a second lock would wait if the first held it; here the constructor returns at
  // once.
  SlotLock second(dir.file("missing/check"), 1);
  EXPECT_FALSE(first.held());
  EXPECT_FALSE(second.held());
  EXPECT_EQ(first.path(), "");
}

}  // namespace
