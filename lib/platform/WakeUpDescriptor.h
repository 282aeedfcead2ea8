// A descriptor that other threads make readable to wake one thread from its wait on descriptors (an
// eventfd): any number of wake-ups before the waiter looks count as one.
#ifndef MORVANE_LIB_PLATFORM_WAKEUPDESCRIPTOR_H_
#define MORVANE_LIB_PLATFORM_WAKEUPDESCRIPTOR_H_

#include "lib/platform/FileDescriptor.h"

class WakeUpDescriptor {
 public:
  // Throws CannotCreateConcurrentException when the system has no descriptor left for it.
  WakeUpDescriptor();

  // What the waiter waits on; readable from the first wake() until clear().
  int descriptor() const { return fd_.get(); }
  // Safe from any thread; never blocks.
  void wake();
  void clear();

 private:
  FileDescriptor fd_;
};

#endif  // MORVANE_LIB_PLATFORM_WAKEUPDESCRIPTOR_H_
