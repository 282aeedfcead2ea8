// A program whose threads' tasks fail with what the library does not throw itself: a std::exception and a
// value of no exception type at all. It says "alive" once both threads have ended, if it still runs then.
#include <chrono>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "lib/Runnable.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/Thread.h"

namespace {

// Says which thread runs it, then fails with what throwTheFailure throws.
class FailingTask : public Runnable {
 public:
  FailingTask(std::promise<int>& running, void (*throwTheFailure)())
      : running_(running), throwTheFailure_(throwTheFailure) {}
  void run() override {
    running_.set_value(Thread::current()->id());
    throwTheFailure_();
  }

 private:
  std::promise<int>& running_;
  void (*throwTheFailure_)();
};

void runToItsEnd(void (*throwTheFailure)()) {
  std::promise<int> running;
  std::future<int> id = running.get_future();
  // The thread deletes itself, and its task, once it has ended: only its id is asked after it.
  (new Thread(new FailingTask(running, throwTheFailure), 1))->start();
  const int thread = id.get();
  while (Thread::isAlive(thread)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main() {
  // As the dispatcher does: its failures go to the event log.
  System::openEventLog(String("Morvane"));
  runToItsEnd([] { throw std::runtime_error("the task's own failure"); });
  runToItsEnd([] { throw 42; });
  std::puts("alive");
  return 0;
}
