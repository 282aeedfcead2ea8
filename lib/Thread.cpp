// Threads: the thread list, the enrolled-thread list, the reap queue and the reaper.
#include "lib/Thread.h"

#include <unistd.h>

#include <future>
#include <memory>
#include <mutex>
#include <system_error>

#include "lib/AutoResetEvent.h"
#include "lib/Boundary.h"
#include "lib/Exception.h"
#include "lib/List.h"
#include "lib/Lockable.h"
#include "lib/Queue.h"

namespace {

// Created once and never destroyed. Walks of the lists and removals from them hold lock, so that no walk
// meets a Thread the reaper has deleted.
struct ThreadRegistry {
  Lockable lock;
  List<Thread> threads;
  List<Thread> enrolled;
  Queue reapQueue;
  AutoResetEvent reaperWake;
};

std::atomic<ThreadRegistry*> registryInstance{nullptr};

ThreadRegistry* registry() { return registryInstance.load(); }

// Deleting a Thread waits for its thread to end, which is a matter of moments: a Thread is queued here only
// as its thread leaves the task.
void reap(ThreadRegistry* registry) {
  for (;;) {
    registry->reaperWake.wait();
    while (void* element = registry->reapQueue.get()) {
      boundary::guard("the thread reaper", "the thread's task is dropped.",
                      [element] { delete static_cast<Thread*>(element); });
    }
  }
}

}  // namespace

void Thread::initialize() {
  static std::mutex initializing;
  std::lock_guard<std::mutex> guard(initializing);
  if (registry() != nullptr) return;
  auto created = std::make_unique<ThreadRegistry>();
  try {
    std::thread(reap, created.get()).detach();
  } catch (const std::system_error&) {
    throw CannotCreateConcurrentException();
  }
  registryInstance.store(created.release());
}

Thread::Thread(Runnable* task, int owns) : Concurrent(owns), task_(task) {}

Thread::~Thread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  if (owns() == 1) delete task_;
}

void Thread::start() {
  initialize();
  if (thread_.joinable()) throw CannotCreateConcurrentException();
  ThreadRegistry* threads = registry();
  std::promise<void> running;
  std::future<void> started = running.get_future();
  {
    // Held until thread_ is set: a task that ends at once must neither miss its thread on the list nor be
    // reaped before its creator has let go of it.
    Lockable::Guard guard(threads->lock);
    threads->threads.append(this);
    try {
      thread_ = std::thread([this, running = std::move(running)]() mutable {
        id_ = gettid();
        running.set_value();
        body();
      });
    } catch (const std::system_error&) {
      threads->threads.remove(this);
      throw CannotCreateConcurrentException();
    }
  }
  started.wait();
}

void Thread::body() {
  // A task's failure ends its thread and nothing else.
  boundary::guard("a thread", "the thread ends.", [this] {
    if (task_ != nullptr) task_->run();
  });
  end();
}

void Thread::end() {
  ThreadRegistry* threads = registry();
  leaveLists();
  id_ = 0;
  // From here on the reaper may delete this object, once the thread has returned.
  threads->reapQueue.put(this);
  threads->reaperWake.set();
}

void Thread::leaveLists() {
  ThreadRegistry* threads = registry();
  Lockable::Guard guard(threads->lock);
  threads->threads.remove(this);
  threads->enrolled.remove(this);
}

void Thread::stop() {
  if (id_ == 0) return;
  ThreadRegistry* threads = registry();
  Lockable::Guard guard(threads->lock);
  if (threads->threads.find(this) == nullptr) return;
  leaveLists();
  stopRequested_ = true;
  id_ = 0;
}

void Thread::setTimer(int, Handler* handler) {
  if (handler != nullptr) handler_.reset(handler);
}

int Thread::id() { return id_; }

void Thread::enroll() {
  initialize();
  ThreadRegistry* threads = registry();
  Lockable::Guard guard(threads->lock);
  if (threads->enrolled.find(this) == nullptr) threads->enrolled.append(this);
}

Thread* Thread::current() {
  ThreadRegistry* threads = registry();
  if (threads == nullptr) return nullptr;
  int self = gettid();
  Lockable::Guard guard(threads->lock);
  for (bool more = threads->threads.first(); more; more = threads->threads.next()) {
    if (threads->threads.current()->id() == self) return threads->threads.current();
  }
  return nullptr;
}

bool Thread::isAlive(int threadId) {
  ThreadRegistry* threads = registry();
  if (threads == nullptr || threadId == 0) return false;
  Lockable::Guard guard(threads->lock);
  for (bool more = threads->threads.first(); more; more = threads->threads.next()) {
    if (threads->threads.current()->id() == threadId) return true;
  }
  return false;
}
