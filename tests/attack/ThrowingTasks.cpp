// A program whose threads' tasks fail with what the library does not throw itself: a std::exception and a
// value of no exception type at all. It says "alive" once both threads have ended, if it still runs then.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "lib/Runnable.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/Thread.h"

namespace {

class RuntimeErrorTask : public Runnable {
 public:
  void run() override { throw std::runtime_error("the task's own failure"); }
};

class ValueTask : public Runnable {
 public:
  void run() override { throw 42; }
};

void runToItsEnd(Runnable* task) {
  auto* thread = new Thread(task, 1);
  thread->start();
  const int id = thread->id();
  // The thread deletes itself once it has ended.
  while (Thread::isAlive(id)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main() {
  // As the dispatcher does: its failures go to the event log.
  System::openEventLog(String("Morvane"));
  runToItsEnd(new RuntimeErrorTask);
  runToItsEnd(new ValueTask);
  std::puts("alive");
  return 0;
}
