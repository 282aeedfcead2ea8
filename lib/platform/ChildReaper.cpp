// The reaper of child processes on pidfd_open and epoll: one thread for all of them.
#include "lib/platform/ChildReaper.h"

#include <errno.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "lib/platform/FileDescriptor.h"

namespace {

struct WatchedChild {
  pid_t pid;
  std::function<void()> onEnd;
};

// Created with the first child watched and never destroyed: its thread waits for the life of the process.
class Reaper {
 public:
  // Null with errno set when the epoll set or the thread cannot be made; a later call tries again.
  static Reaper* instance() {
    static std::mutex creating;
    static Reaper* created = nullptr;
    std::lock_guard<std::mutex> guard(creating);
    if (created != nullptr) return created;
    FileDescriptor epoll(epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) return nullptr;
    auto* reaper = new Reaper(std::move(epoll));
    try {
      std::thread(&Reaper::run, reaper).detach();
    } catch (const std::system_error&) {
      delete reaper;
      errno = EAGAIN;
      return nullptr;
    }
    created = reaper;
    return created;
  }

  bool add(pid_t pid, std::function<void()> onEnd) {
    // A child that has ended already gives a descriptor all the same, one that is ready at once: its id
    // stays taken until it is collected, and only this thread collects it.
    FileDescriptor pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd.valid()) return false;
    std::lock_guard<std::mutex> guard(lock_);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = pidfd.get();
    if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, pidfd.get(), &event) != 0) return false;
    children_.emplace(pidfd.release(), WatchedChild{pid, std::move(onEnd)});
    return true;
  }

  int count() {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(children_.size());
  }

 private:
  explicit Reaper(FileDescriptor epoll) : epoll_(std::move(epoll)) {}

  void run() {
    constexpr int kEventsAtOnce = 64;
    epoll_event events[kEventsAtOnce];
    for (;;) {
      int ready = epoll_wait(epoll_.get(), events, kEventsAtOnce, -1);
      for (int i = 0; i < ready; ++i) collect(events[i].data.fd);
    }
  }

  void collect(int pidfd) {
    WatchedChild child;
    {
      std::lock_guard<std::mutex> guard(lock_);
      auto found = children_.find(pidfd);
      if (found == children_.end()) return;
      child = std::move(found->second);
      children_.erase(found);
      epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, pidfd, nullptr);
    }
    // The descriptor is closed last: until then its number cannot come back for another child.
    FileDescriptor owned(pidfd);
    child.onEnd();
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED) != 0 && errno == EINTR) {
    }
  }

  FileDescriptor epoll_;
  std::mutex lock_;  // guards children_ and the epoll set's members
  std::unordered_map<int, WatchedChild> children_;
};

}  // namespace

bool ChildReaper::watch(pid_t pid, std::function<void()> onEnd) {
  if (pid <= 0) {
    errno = ESRCH;
    return false;
  }
  Reaper* reaper = Reaper::instance();
  return reaper != nullptr && reaper->add(pid, std::move(onEnd));
}

int ChildReaper::watched() {
  Reaper* reaper = Reaper::instance();
  return reaper != nullptr ? reaper->count() : 0;
}
