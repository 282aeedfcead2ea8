// A bound shared by every process of the machine: one of a number of slots, each a lock file, held while a
// SlotLock lives. The kernel lets go of a slot when its holder ends however it ends, so a killed process
// never keeps one.
#ifndef MORVANE_LIB_SLOTLOCK_H_
#define MORVANE_LIB_SLOTLOCK_H_

#include <string>

#include "lib/platform/FileDescriptor.h"

class SlotLock {
 public:
  // Holds one of the files prefix + "." + 0 .. slots - 1, made when missing, waiting while other holders have
  // all of them. A slot whose file cannot be opened is left out; when none can be, nothing is held and
  // nothing is waited for, since the bound must not refuse what it only paces.
  SlotLock(const std::string& prefix, int slots);
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

  bool held() const { return slot_.valid(); }
  // The path of the file held, empty when none is.
  const std::string& path() const { return path_; }

 private:
  FileDescriptor slot_;
  std::string path_;
};

#endif  // MORVANE_LIB_SLOTLOCK_H_
