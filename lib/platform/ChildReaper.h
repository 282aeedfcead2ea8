// The one thread that notices the end of every child it is given, however many there are: each child is a
// process descriptor (pidfd) in one epoll set, so a watched child costs a descriptor and a few bytes, never a
// thread or a stack.
#ifndef MORVANE_LIB_PLATFORM_CHILDREAPER_H_
#define MORVANE_LIB_PLATFORM_CHILDREAPER_H_

#include <sys/types.h>

#include <functional>

class ChildReaper {
 public:
  // Watches the child pid of this process: once it has ended, onEnd runs on the reaper's thread, and only
  // after it has returned is the child collected, so that until then its id names no other process. The
  // first call starts the thread. False with errno set when the child cannot be watched (EMFILE: no
  // descriptor left; EAGAIN: no thread); the child is then left to the caller, running and uncollected.
  static bool watch(pid_t pid, std::function<void()> onEnd);
  // How many children are watched and have not been collected yet.
  static int watched();
};

#endif  // MORVANE_LIB_PLATFORM_CHILDREAPER_H_
