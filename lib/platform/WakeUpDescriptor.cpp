// The wake-up descriptor as an eventfd that never blocks.
#include "lib/platform/WakeUpDescriptor.h"

#include <sys/eventfd.h>

#include <cstdint>

#include "lib/Exception.h"

WakeUpDescriptor::WakeUpDescriptor() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.valid()) throw CannotCreateConcurrentException();
}

void WakeUpDescriptor::wake() {
  const std::uint64_t one = 1;
  // A counter that is full already wakes the waiter all the same.
  [[maybe_unused]] ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

void WakeUpDescriptor::clear() {
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t got = ::read(fd_.get(), &count, sizeof count);
}
