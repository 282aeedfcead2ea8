// Threads that run a task. Every started thread is on the thread list until it ends; the reaper thread then
// waits for its end and deletes it (and its task, when it owns the task). Its creator never deletes a started
// Thread, and once the task may have returned nobody else may use the object either: only the task itself, or
// whoever knows that it still runs, calls a started Thread's operations.
#ifndef MORVANE_LIB_THREAD_H_
#define MORVANE_LIB_THREAD_H_

#include <atomic>
#include <memory>
#include <thread>

#include "lib/Concurrent.h"
#include "lib/Handler.h"
#include "lib/Runnable.h"

class Thread : public Concurrent {
 public:
  // Creates the thread registries and starts the reaper thread; later calls do nothing, and start() makes the
  // first call itself when it has not been made. Throws CannotCreateConcurrentException when the reaper
  // cannot start.
  static void initialize();

  // owns = 1: the Thread deletes task when it is deleted.
  Thread(Runnable* task, int owns);
  // Waits for the thread to end when it has been started and has not ended.
  ~Thread() override;

  // Starts the thread, which runs the task's run() and is reaped when run() returns; whatever escapes run()
  // ends the thread alone and is reported once (lib/Boundary.h). id() is valid when start() returns. Throws
  // CannotCreateConcurrentException when the thread cannot be created.
  void start() override;
  // Takes the thread off the thread lists and sets its id to 0. A thread cannot be ended safely from outside:
  // a thread stopped by another runs on until its task returns (a long task can watch stopRequested()), and
  // is reaped then.
  void stop() override;
  // Takes handler (deleting the one before); threads have no timer.
  void setTimer(int seconds, Handler* handler) override;
  // The thread's id (the kernel's thread id), 0 when it is not running.
  int id() override;
  // Appends the thread to the enrolled-thread list.
  void enroll() override;
  // True once another thread has called stop() on this one.
  bool stopRequested() const { return stopRequested_; }

  // The Thread of the calling thread, or null when it is not one started here.
  static Thread* current();
  // Whether a thread with threadId is on the thread list.
  static bool isAlive(int threadId);

 private:
  void body();
  void leaveLists();
  void end();

  Runnable* task_;
  std::atomic<int> id_{0};
  std::atomic<bool> stopRequested_{false};
  std::unique_ptr<Handler> handler_;
  std::thread thread_;
};

#endif  // MORVANE_LIB_THREAD_H_
