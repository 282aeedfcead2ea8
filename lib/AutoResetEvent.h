// A wake-up call between threads: set() lets one wait() through; setting it again before anyone waits is the
// same as setting it once.
#ifndef MORVANE_LIB_AUTORESETEVENT_H_
#define MORVANE_LIB_AUTORESETEVENT_H_

#include <condition_variable>
#include <mutex>

class AutoResetEvent {
 public:
  void set() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    changed_.notify_one();
  }

  // Blocks until the event is set, and resets it.
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

#endif  // MORVANE_LIB_AUTORESETEVENT_H_
