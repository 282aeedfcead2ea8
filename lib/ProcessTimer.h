// The one-shot timer of a process. A timer may span hours, but it is counted in legs of at most 1000 seconds:
// when a leg runs out with time remaining, the next leg is armed. The counting runs on a thread of the
// timer's own, which only counts and then calls the expiry function; whatever is slow or may end the process
// belongs to whoever that function wakes.
#ifndef MORVANE_LIB_PROCESSTIMER_H_
#define MORVANE_LIB_PROCESSTIMER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ProcessTimer {
 public:
  static constexpr int LegSeconds = 1000;

  struct Leg {
    int seconds;    // the length of the leg to arm now
    int remaining;  // what is left to count after it
  };
  // How a timer of seconds (at least 1) is counted: its first leg and what remains after it.
  static Leg firstLeg(int seconds);

  // expired runs on the counting thread, with the timer's lock held: it must be short and must not call back
  // into this timer. second is the length of one counted second (shorter only in tests). Throws
  // std::system_error when the counting thread cannot be started.
  explicit ProcessTimer(std::function<void()> expired,
                        std::chrono::microseconds second = std::chrono::seconds(1));
  ProcessTimer(const ProcessTimer&) = delete;
  ProcessTimer& operator=(const ProcessTimer&) = delete;
  // Stops counting; must not run on the counting thread.
  ~ProcessTimer();

  // Cancels a pending timer, then arms one of seconds when seconds is at least 1. After it returns, a
  // cancelled timer never expires.
  void arm(int seconds);
  void cancel() { arm(0); }
  bool active();

 private:
  void count();
  void armLeg(int seconds);  // with mutex_ held

  const std::function<void()> expired_;
  const std::chrono::microseconds second_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool active_ = false;
  bool stopping_ = false;
  int remaining_ = 0;
  unsigned generation_ = 0;  // changes with every leg armed and every cancel
  std::chrono::steady_clock::time_point deadline_;
  // Whether the counting thread waits for a deadline, and for which (it may be one cancelled since).
  bool counting_ = false;
  std::chrono::steady_clock::time_point countingUntil_;
  std::thread counter_;
};

#endif  // MORVANE_LIB_PROCESSTIMER_H_
