// The process timer: how a timer is cut into legs, and that it expires once, after all its legs, unless it is
// cancelled or armed anew. The tests count with seconds of a millisecond or less.
#include "lib/ProcessTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lib/tests/process/TestInstallation.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(ProcessTimer, LegsLastAtMostOneThousandSeconds) {
  struct Case {
    int seconds, leg, remaining;
  } cases[] = {
      {1, 1, 0},          {999, 999, 0},     {1000, 1000, 0}, {1001, 1000, 1},
      {2500, 1000, 1500}, {1500, 1000, 500}, {500, 500, 0},
  };
  for (const Case& c : cases) {
    ProcessTimer::Leg leg = ProcessTimer::firstLeg(c.seconds);
    EXPECT_EQ(c.leg, leg.seconds) << c.seconds;
    EXPECT_EQ(c.remaining, leg.remaining) << c.seconds;
  }
  // 2500 seconds are counted as 1000, 1000 and 500.
  int legs = 0;
  for (int left = 2500; left >= 1; left = ProcessTimer::firstLeg(left).remaining) ++legs;
  EXPECT_EQ(3, legs);
}

TEST(ProcessTimer, ExpiresOnceAfterAllItsLegs) {
  std::atomic<int> expiries{0};
  // Three legs of a quarter of a millisecond per second; waiting for more than one leg after the expiry
  // would show a leg armed again.
  const microseconds second(250);
  ProcessTimer timer([&] { ++expiries; }, second);
  timer.arm(2500);
  EXPECT_TRUE(timer.active());
  ASSERT_TRUE(waitUntil([&] { return expiries > 0; }));
  EXPECT_FALSE(timer.active());
  std::this_thread::sleep_for(1200 * second);
  EXPECT_EQ(1, expiries);
}

TEST(ProcessTimer, CancelledOrReplacedTimerDoesNotExpire) {
  std::atomic<int> expiries{0};
  ProcessTimer timer([&] { ++expiries; }, milliseconds(1));
  timer.arm(300);
  timer.cancel();
  EXPECT_FALSE(timer.active());
  // Armed again while pending: the count starts over, and the first arming never expires on its own.
  timer.arm(400);
  timer.arm(900);
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_EQ(0, expiries);
  timer.cancel();
  std::this_thread::sleep_for(milliseconds(900));
  EXPECT_EQ(0, expiries);
  // Below one second only cancels.
  timer.arm(50);
  timer.arm(0);
  timer.arm(-5);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(0, expiries);
  EXPECT_FALSE(timer.active());
}

TEST(ProcessTimer, ARearmedTimerExpiresAtItsNewDeadlineEarlierOrLater) {
  std::atomic<int> expiries{0};
  ProcessTimer timer([&] { ++expiries; }, milliseconds(1));
  // Shorter than the deadline the counting thread waits for: it must be woken for it, well before the first.
  timer.arm(60000);
  std::this_thread::sleep_for(milliseconds(20));
  timer.arm(50);
  ASSERT_TRUE(waitUntil([&] { return expiries == 1; }, milliseconds(20000)));
  // Later than the one it waits for, after a cancel: it counts on past the first to the second, once.
  timer.arm(100);
  timer.cancel();
  timer.arm(300);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(1, expiries);
  ASSERT_TRUE(waitUntil([&] { return expiries == 2; }));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(2, expiries);
}

TEST(ProcessTimer, CanBeArmedAgainAfterItExpired) {
  std::atomic<int> expiries{0};
  ProcessTimer timer([&] { ++expiries; }, milliseconds(1));
  for (int round = 1; round <= 3; ++round) {
    timer.arm(20);
    ASSERT_TRUE(waitUntil([&] { return expiries == round; })) << round;
  }
}

}  // namespace
