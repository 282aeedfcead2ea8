// Slots as files locked with flock: the lock belongs to the open file, so threads and forks cannot pass it on
// by accident, and closing the descriptor (or the holder's end) frees the slot.
#include "lib/SlotLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool lock(int fd, int operation) {
  for (;;) {
    if (flock(fd, operation) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

SlotLock::SlotLock(const std::string& prefix, int slots) {
  if (slots < 1) slots = 1;
  // Each process starts at a slot of its own, so that a crowd spreads over the slots instead of trying them
  // in the same order.
  int first = static_cast<int>(getpid() % slots);
  FileDescriptor waitOn;
  std::string waitPath;
  for (int i = 0; i < slots; ++i) {
    std::string path = prefix + "." + std::to_string((first + i) % slots);
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid()) continue;
    if (lock(file.get(), LOCK_EX | LOCK_NB)) {
      slot_ = std::move(file);
      path_ = std::move(path);
      return;
    }
    if (!waitOn.valid()) {
      waitOn = std::move(file);
      waitPath = std::move(path);
    }
  }
  // Every slot is taken: wait for one of them; the others' holders finish about as soon.
  if (waitOn.valid() && lock(waitOn.get(), LOCK_EX)) {
    slot_ = std::move(waitOn);
    path_ = std::move(waitPath);
  }
}
