// Named events that one process sets and another waits for: a POSIX named semaphore "/" + name, created
// readable and writable by its owner only. Setting the event posts the semaphore.
#ifndef MORVANE_LIB_PLATFORM_NAMEDEVENT_H_
#define MORVANE_LIB_PLATFORM_NAMEDEVENT_H_

#include <semaphore.h>

#include <atomic>
#include <memory>

#include "lib/String.h"

class NamedEvent {
 public:
  // Creates the event name, unset. An event of that name left behind by an ended process is replaced. Null,
  // with errno set, when it cannot be created (or name is empty or holds a "/").
  static std::unique_ptr<NamedEvent> create(const char* name);
  // Sets the event name when it exists; false when it does not.
  static bool set(const char* name);
  // Removes the events named prefix + a process id whose process has ended: a process that was killed
  // could not take its event's name along.
  static void removeOrphans(const char* prefix);

  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  // Closes the event and removes its name.
  ~NamedEvent();

  // Safe to call from a signal handler.
  void set();
  // Blocks until the event is set.
  void wait();
  // Makes SIGTERM and SIGINT set this event, which must then live until the process ends.
  bool setOnTerminationSignals();
  // Removes the name, so that no one else can set the event; who has it open keeps it. Safe to call from
  // several threads and at exit.
  void removeName();

 private:
  NamedEvent(sem_t* semaphore, const String& path);

  sem_t* semaphore_;
  const String path_;
  std::atomic<bool> named_{true};
};

#endif  // MORVANE_LIB_PLATFORM_NAMEDEVENT_H_
