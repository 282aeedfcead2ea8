// Threads: a started thread runs its task, is on the thread list while it runs, and is deleted by the reaper
// when its task returns or fails; a stop from another thread takes it off the list at once.
#include "lib/Thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "lib/Exception.h"
#include "lib/tests/process/TestInstallation.h"

namespace {

struct Probe {
  std::atomic<bool> release{false};  // the task returns once this is set
  std::atomic<int> idInRun{0};
  std::atomic<bool> currentIsItsThread{false};
  std::atomic<bool> aliveInRun{false};
  std::atomic<bool> taskDeleted{false};
  std::atomic<bool> threadDeleted{false};
};

class ProbeTask : public Runnable {
 public:
  ProbeTask(Probe& probe, bool throws) : probe_(probe), throws_(throws) {}
  ~ProbeTask() override { probe_.taskDeleted = true; }
  void run() override {
    Thread* self = Thread::current();
    probe_.currentIsItsThread = self != nullptr && self->id() == gettid();
    probe_.aliveInRun = Thread::isAlive(gettid());
    probe_.idInRun = gettid();
    while (!probe_.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (throws_) throw IOException("the task failed");
  }

 private:
  Probe& probe_;
  const bool throws_;
};

// Tells when the Thread holding it is deleted.
class DeletionHandler : public Handler {
 public:
  explicit DeletionHandler(std::atomic<bool>& deleted)
      : Handler(static_cast<SelfFunction>(nullptr)), deleted_(deleted) {}
  ~DeletionHandler() override { deleted_ = true; }

 private:
  std::atomic<bool>& deleted_;
};

TEST(Thread, RunsItsTaskAndIsReapedWhenTheTaskReturnsOrFails) {
  for (bool throws : {false, true}) {
    Probe probe;
    Thread* thread = new Thread(new ProbeTask(probe, throws), 1);
    thread->setTimer(5, new DeletionHandler(probe.threadDeleted));
    thread->start();
    int id = thread->id();
    EXPECT_GT(id, 0);
    EXPECT_TRUE(Thread::isAlive(id));
    ASSERT_TRUE(waitUntil([&] { return probe.idInRun != 0; }));
    EXPECT_EQ(id, probe.idInRun);
    EXPECT_TRUE(probe.currentIsItsThread);
    EXPECT_TRUE(probe.aliveInRun);
    EXPECT_FALSE(probe.taskDeleted);
    probe.release = true;  // from here on the thread may be deleted at any time
    EXPECT_TRUE(waitUntil([&] { return probe.threadDeleted && probe.taskDeleted; })) << throws;
    EXPECT_FALSE(Thread::isAlive(id)) << throws;
  }
}

TEST(Thread, TaskNotOwnedOutlivesItsThread) {
  Probe probe;
  ProbeTask task(probe, false);
  probe.release = true;
  Thread* thread = new Thread(&task, 0);
  thread->setTimer(0, new DeletionHandler(probe.threadDeleted));
  thread->start();
  ASSERT_TRUE(waitUntil([&] { return probe.threadDeleted.load(); }));
  EXPECT_FALSE(probe.taskDeleted);
}

// Runs until its thread is stopped.
class StoppableTask : public Runnable {
 public:
  explicit StoppableTask(std::atomic<bool>& deleted) : deleted_(deleted) {}
  ~StoppableTask() override { deleted_ = true; }
  void run() override {
    Thread* self = Thread::current();
    started = true;
    while (!self->stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<bool> started{false};

 private:
  std::atomic<bool>& deleted_;
};

TEST(Thread, StopFromAnotherThreadTakesItOffTheListAndTheTaskEnds) {
  std::atomic<bool> deleted{false};
  auto* task = new StoppableTask(deleted);
  Thread* thread = new Thread(task, 1);
  thread->enroll();
  thread->start();
  ASSERT_TRUE(waitUntil([&] { return task->started.load(); }));
  int id = thread->id();
  ASSERT_TRUE(Thread::isAlive(id));
  thread->stop();
  EXPECT_EQ(0, thread->id());
  EXPECT_FALSE(Thread::isAlive(id));
  EXPECT_TRUE(waitUntil([&] { return deleted.load(); }));
}

TEST(Thread, ThreadsNotStartedHereAreNotOnTheList) {
  Thread::initialize();
  Thread::initialize();  // a second call changes nothing
  EXPECT_EQ(nullptr, Thread::current());
  EXPECT_FALSE(Thread::isAlive(gettid()));
  EXPECT_FALSE(Thread::isAlive(0));
  // A thread never started: stop does nothing, and its creator deletes it.
  std::atomic<bool> deleted{false};
  Thread* idle = new Thread(new StoppableTask(deleted), 1);
  EXPECT_EQ(0, idle->id());
  idle->stop();
  delete idle;
  EXPECT_TRUE(deleted);
}

TEST(Thread, ManyShortThreadsAreAllReaped) {
  constexpr int Count = 64;
  std::vector<Probe> probes(Count);
  for (Probe& probe : probes) {
    probe.release = true;
    (new Thread(new ProbeTask(probe, false), 1))->start();
  }
  EXPECT_TRUE(waitUntil([&] {
    for (Probe& probe : probes) {
      if (!probe.taskDeleted) return false;
    }
    return true;
  }));
}

}  // namespace
