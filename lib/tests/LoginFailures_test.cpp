// The shared memory of failed logins: the growing, capped delay, what it slows and what it never slows, the
// one report of a burst, forgetting, and the file kept by several processes at once.
#include "lib/LoginFailures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/TestFiles.h"

namespace {

constexpr std::time_t kNow = 1'000'000;

class LoginFailuresTest : public ::testing::Test {
 protected:
  std::string path() const { return folder.path() + "/loginfailures"; }
  LoginFailures memory(const LoginFailurePolicy& policy = {}) const { return LoginFailures(path(), policy); }

  TempDir folder;
};

TEST_F(LoginFailuresTest, TheDelayDoublesPastTheFreeFailuresUpToItsCap) {
  const LoginFailurePolicy policy{.freeFailures = 2, .firstDelay = 3, .maxDelay = 20, .memory = 900};
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {2, 0}, {3, 3}, {4, 6}, {5, 12}, {6, 20}, {60, 20}};
  for (const auto& [count, delay] : cases)
    EXPECT_EQ(LoginFailures::delayAfter(count, policy), delay) << count;
}

TEST_F(LoginFailuresTest, AnAddressThatFailsWaitsAndAnotherAddressDoesNot) {
  LoginFailures failures = memory({.freeFailures = 1, .firstDelay = 4, .maxDelay = 60, .memory = 900});
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow), 0);
  EXPECT_FALSE(failures.recordFailure("alice", "10.0.0.9", kNow));
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow), 0) << "a free failure";
  EXPECT_TRUE(failures.recordFailure("alice", "10.0.0.9", kNow).ofAddress);
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow + 1), 3);
  // Another account from the guessing address waits too (guesses spread over accounts) ...
  EXPECT_EQ(failures.admit("bob", "10.0.0.9", kNow + 1), 3);
  // ... but the account's own user, from an address without failures, is never slowed.
  EXPECT_EQ(failures.admit("alice", "192.168.1.5", kNow + 1), 0);
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow + 4), 0);
}

TEST_F(LoginFailuresTest, AnAccountGuessedFromManyAddressesSlowsEachAddressOnceItFails) {
  LoginFailures failures = memory({.freeFailures = 2, .firstDelay = 10, .maxDelay = 60, .memory = 900});
  for (int i = 0; i < 5; ++i) failures.recordFailure("alice", "10.0.1." + std::to_string(i), kNow);
  // Each address has one failure of its own, below the free ones; the account has five.
  EXPECT_EQ(failures.admit("alice", "10.0.1.0", kNow), 40);
  EXPECT_EQ(failures.admit("alice", "10.0.9.9", kNow), 0) << "an address that has not failed";
}

// Guesses sent at once when a delay has run out: one of them is checked, the others wait the delay again.
TEST_F(LoginFailuresTest, OfLoginsSentAtOnceOnlyOneIsLetThroughTheDelay) {
  const LoginFailurePolicy policy{.freeFailures = 0, .firstDelay = 10, .maxDelay = 60, .memory = 900};
  memory(policy).recordFailure("alice", "10.0.0.9", kNow);
  constexpr int kProcesses = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(memory(policy).admit("alice", "10.0.0.9", kNow + 10) == 0 ? 0 : 1);
    children.push_back(child);
  }
  int admitted = 0;
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++admitted;
  }
  EXPECT_EQ(admitted, 1);
  EXPECT_EQ(memory(policy).admit("alice", "10.0.0.9", kNow + 11), 9);
  // A correct login from an address that has not failed is let in beside them, and changes nothing.
  EXPECT_EQ(memory(policy).admit("alice", "10.0.0.10", kNow + 11), 0);
  EXPECT_EQ(memory(policy).admit("alice", "10.0.0.10", kNow + 11), 0);
}

TEST_F(LoginFailuresTest, ABurstIsReportedOnceUntilItIsForgotten) {
  const LoginFailurePolicy policy{.freeFailures = 1, .firstDelay = 1, .maxDelay = 60, .memory = 60};
  LoginFailures failures = memory(policy);
  int reports = 0;
  for (int i = 0; i < 10; ++i) reports += failures.recordFailure("alice", "10.0.0.9", kNow + i) ? 1 : 0;
  EXPECT_EQ(reports, 1);
  // Past the memory the key is gone: no wait, and a new burst is reported again.
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow + 9 + 61), 0);
  failures.recordFailure("alice", "10.0.0.9", kNow + 100);
  EXPECT_TRUE(failures.recordFailure("alice", "10.0.0.9", kNow + 100));
}

TEST_F(LoginFailuresTest, OddKeysAndADamagedFileNeitherBreakNorSlowOthers) {
  { std::ofstream(path()) << "A 10.0.0.9 notanumber 5\nZ x 3 3\nA \n"; }
  LoginFailures failures = memory({.freeFailures = 0, .firstDelay = 5, .maxDelay = 60, .memory = 900});
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow), 0);
  const std::string odd = "al ice\r\n\t";
  failures.recordFailure(odd, "10.0.0.9 spoof", kNow);
  EXPECT_EQ(failures.admit(odd, "10.0.0.9 spoof", kNow), 5);
  EXPECT_EQ(failures.admit("alice", "10.0.0.9", kNow), 0) << "a blank does not split a key";
  // A memory that cannot be opened slows nobody.
  EXPECT_EQ(LoginFailures(folder.path() + "/missing/file", {}).admit("alice", "10.0.0.9", kNow), 0);
}

TEST_F(LoginFailuresTest, FailuresOfManyProcessesAtOnceAreAllCounted) {
  constexpr int kProcesses = 8;
  constexpr int kEach = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      LoginFailures failures = memory({.freeFailures = 1000, .firstDelay = 1, .maxDelay = 60, .memory = 900});
      for (int i = 0; i < kEach; ++i) failures.recordFailure("alice", "10.0.0." + std::to_string(p), kNow);
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) waitpid(child, nullptr, 0);
  // 200 failures counted on the account: the first delay past 199 free ones is the first delay.
  LoginFailures failures = memory({.freeFailures = 199, .firstDelay = 7, .maxDelay = 60, .memory = 900});
  EXPECT_EQ(failures.admit("alice", "10.0.0.3", kNow), 7);
  LoginFailures stricter = memory({.freeFailures = 200, .firstDelay = 7, .maxDelay = 60, .memory = 900});
  EXPECT_EQ(stricter.admit("alice", "10.0.0.3", kNow), 0);
}

}  // namespace
