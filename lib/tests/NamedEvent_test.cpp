// Named events: set by name from anywhere, waited for by their creator, and gone with it.
#include "lib/platform/NamedEvent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "lib/tests/process/TestInstallation.h"

namespace {

// Event names are shared by the whole system, so the process id keeps test programs that run at
// the same time apart.
std::string uniqueName(const char* what) {
  return std::string("MorvaneTest_") + what + "_" + std::to_string(getpid());
}

// Opens the semaphore behind the event, whose name is the event's with a leading slash. Without
// O_CREAT the probe cannot create what it looks for.
bool nameExists(const std::string& name) {
  sem_t* semaphore = sem_open(("/" + name).c_str(), 0);
  if (semaphore == SEM_FAILED) return false;
  sem_close(semaphore);
  return true;
}

TEST(NamedEvent, SettingByNameWakesTheWaiter) {
  std::string name = uniqueName("set");
  std::unique_ptr<NamedEvent> event = NamedEvent::create(name.c_str());
  ASSERT_NE(nullptr, event);
  std::atomic<bool> woken{false};
  std::thread waiter([&] {
    event->wait();
    woken = true;
  });
  // May run before the waiter has reached wait(). The semaphore keeps the post, so the wake-up is
  // not lost.
  EXPECT_TRUE(NamedEvent::set(name.c_str()));
  ASSERT_TRUE(waitUntil([&] { return woken.load(); }));
  waiter.join();
}

TEST(NamedEvent, NameGoesWithItsCreator) {
  std::string name = uniqueName("gone");
  {
    std::unique_ptr<NamedEvent> event = NamedEvent::create(name.c_str());
    ASSERT_NE(nullptr, event);
    EXPECT_TRUE(nameExists(name));
  }
  EXPECT_FALSE(nameExists(name));
  // Setting an event that is gone reports failure and must not bring the name back.
  EXPECT_FALSE(NamedEvent::set(name.c_str()));

  std::unique_ptr<NamedEvent> event = NamedEvent::create(name.c_str());
  // Takes the name away while the object still lives, unlike the block above, where the destructor
  // does it.
  event->removeName();
  EXPECT_FALSE(nameExists(name));
  // Removed already: removing again (as the destructor does) is harmless.
  event->removeName();
}

TEST(NamedEvent, EventLeftSetByAnEndedProcessIsReplacedUnset) {
  std::string name = uniqueName("stale");
  // Starts at 1, as if a process had set its event and ended without removing it. Closing it below
  // leaves the name in place.
  sem_t* stale = sem_open(("/" + name).c_str(), O_CREAT, 0600, 1);
  ASSERT_NE(SEM_FAILED, stale);
  sem_close(stale);
  std::unique_ptr<NamedEvent> event = NamedEvent::create(name.c_str());
  ASSERT_NE(nullptr, event);
  sem_t* fresh = sem_open(("/" + name).c_str(), 0);
  ASSERT_NE(SEM_FAILED, fresh);
  // Starts at a value that cannot pass, so a failed sem_getvalue() would show. The count must be
  // 0, or the new event's first wait() would return at once.
  int value = -1;
  sem_getvalue(fresh, &value);
  sem_close(fresh);
  EXPECT_EQ(0, value);
}

// The leading slash is added by NamedEvent itself, so a name with a slash anywhere is refused, as
// is an empty one.
TEST(NamedEvent, NamesThatCannotNameAnEventAreRefused) {
  for (const char* name : {"", "a/b", "/leading"}) {
    EXPECT_EQ(nullptr, NamedEvent::create(name)) << name;
    EXPECT_FALSE(NamedEvent::set(name)) << name;
  }
  EXPECT_EQ(nullptr, NamedEvent::create(nullptr));
}

TEST(NamedEvent, TerminationSignalsSetTheEvent) {
  for (int signal : {SIGTERM, SIGINT}) {
    // Each round has a new event, so the second signal must reach the current one and not the
    // event of the first round.
    std::unique_ptr<NamedEvent> event = NamedEvent::create(uniqueName("signal").c_str());
    ASSERT_NE(nullptr, event);
    ASSERT_TRUE(event->setOnTerminationSignals());
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
      event->wait();
      woken = true;
    });
    kill(getpid(), signal);
    EXPECT_TRUE(waitUntil([&] { return woken.load(); })) << signal;
    // Had the signal not worked, the waiter would block for ever and join() with it, so the event
    // is set directly.
    if (!woken) event->set();
    waiter.join();
  }
  // The handlers stay installed; the process they would wake is gone with the event.
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace
