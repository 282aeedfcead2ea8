// The one-shot timer of a process, counted in legs on a thread of its own.
#include "lib/ProcessTimer.h"

#include <utility>

// Counts down on one thread that sleeps until the current leg's deadline, while callers change the
// shared state under mutex_ and wake it through changed_. A timer of 2500 seconds runs as legs of
// 1000, 1000 and 500, and expired_ is called only after the last.
ProcessTimer::Leg ProcessTimer::firstLeg(int seconds) {
  if (seconds > LegSeconds) return Leg{LegSeconds, seconds - LegSeconds};
  return Leg{seconds, 0};
}

// counter_ is declared last, so the thread starts when the members it reads are already
// initialized.
ProcessTimer::ProcessTimer(std::function<void()> expired, std::chrono::microseconds second)
    : expired_(std::move(expired)), second_(second), counter_([this] { count(); }) {}

ProcessTimer::~ProcessTimer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  counter_.join();
}

void ProcessTimer::arm(int seconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  active_ = false;
  remaining_ = 0;
  ++generation_;
  if (seconds >= 1) armLeg(seconds);
  // The counting thread is woken only when it would otherwise miss the new deadline. One that waits for an
  // earlier deadline sees at that moment that its leg has changed, and waits on for the new one; so a timer
  // that is cancelled and armed again for each request (a session's busy timer) costs no wake-up of it.
  if (active_ && (!counting_ || deadline_ < countingUntil_)) changed_.notify_all();
}

bool ProcessTimer::active() {
  std::lock_guard<std::mutex> guard(mutex_);
  return active_;
}

void ProcessTimer::armLeg(int seconds) {
  Leg leg = firstLeg(seconds);
  remaining_ = leg.remaining;
  deadline_ = std::chrono::steady_clock::now() + leg.seconds * second_;
  active_ = true;
  ++generation_;
}

void ProcessTimer::count() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    counting_ = false;
    changed_.wait(lock, [this] { return stopping_ || active_; });
    if (stopping_) return;
    unsigned leg = generation_;
    counting_ = true;
    countingUntil_ = deadline_;
    if (changed_.wait_until(lock, countingUntil_, [this, leg] { return stopping_ || generation_ != leg; }))
      continue;
    active_ = false;
    if (remaining_ >= 1) {
      armLeg(remaining_);
    } else {
      expired_();
    }
  }
}
