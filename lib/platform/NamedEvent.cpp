// Named events on POSIX named semaphores.
#include "lib/platform/NamedEvent.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>

namespace {

// The event that SIGTERM and SIGINT set; a lock-free atomic, so the signal handler may read it.
std::atomic<NamedEvent*> signalledEvent{nullptr};

void setSignalledEvent(int) {
  int savedErrno = errno;
  NamedEvent* event = signalledEvent.load();
  if (event != nullptr) event->set();
  errno = savedErrno;
}

bool validName(const char* name) { return name != nullptr && *name != '\0' && strchr(name, '/') == nullptr; }

String pathOf(const char* name) {
  String path("/");
  path.append(name);
  return path;
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::create(const char* name) {
  if (!validName(name)) {
    errno = EINVAL;
    return nullptr;
  }
  String path = pathOf(name);
  // The name holds a process id, so an event already there belongs to an ended process that had the same id;
  // it may even be set. Nobody could wait for it any more.
  sem_unlink(path.text());
  sem_t* semaphore = sem_open(path.text(), O_CREAT | O_EXCL, 0600, 0);
  if (semaphore == SEM_FAILED) return nullptr;
  return std::unique_ptr<NamedEvent>(new NamedEvent(semaphore, path));
}

bool NamedEvent::set(const char* name) {
  if (!validName(name)) return false;
  sem_t* semaphore = sem_open(pathOf(name).text(), 0);
  if (semaphore == SEM_FAILED) return false;
  bool posted = sem_post(semaphore) == 0;
  sem_close(semaphore);
  return posted;
}

NamedEvent::NamedEvent(sem_t* semaphore, const String& path) : semaphore_(semaphore), path_(path) {}

NamedEvent::~NamedEvent() {
  NamedEvent* self = this;
  signalledEvent.compare_exchange_strong(self, nullptr);
  removeName();
  sem_close(semaphore_);
}

void NamedEvent::set() { sem_post(semaphore_); }

void NamedEvent::wait() {
  while (sem_wait(semaphore_) != 0 && errno == EINTR) {
  }
}

bool NamedEvent::setOnTerminationSignals() {
  signalledEvent.store(this);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = setSignalledEvent;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}

void NamedEvent::removeName() {
  if (named_.exchange(false)) sem_unlink(path_.text());
}
