// Named events on POSIX named semaphores.
#include "lib/platform/NamedEvent.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>

#include <cstdlib>
#include <string>

#include "lib/platform/ChildProcess.h"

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

void NamedEvent::removeOrphans(const char* prefix) {
  // Linux keeps a named semaphore "/name" as the file "sem.name" in /dev/shm.
  const std::string filePrefix = std::string("sem.") + prefix;
  DIR* entries = opendir("/dev/shm");
  if (entries == nullptr) return;
  while (const dirent* entry = readdir(entries)) {
    std::string name = entry->d_name;
    if (name.compare(0, filePrefix.size(), filePrefix) != 0) continue;
    std::string digits = name.substr(filePrefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid > 0 && !ChildProcess::runs(static_cast<pid_t>(pid)))
      sem_unlink(pathOf(name.substr(4).c_str()).text());
  }
  closedir(entries);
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
