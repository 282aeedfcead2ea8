// One log file that any number of processes append to at once: each write locks the file's first byte,
// appends and unlocks, so lines from different writers never interleave. The file stays open between writes;
// a file that was removed, or renamed away by a rotation, is left for a new one at its path.
#ifndef MORVANE_LIB_LOGFILE_H_
#define MORVANE_LIB_LOGFILE_H_

#include <sys/types.h>

#include <chrono>

#include "lib/Object.h"
#include "lib/String.h"
#include "lib/platform/FileDescriptor.h"

class LogFile : public Object {
 public:
  explicit LogFile(const char* path);

  const String& path() const { return path_; }

  // Appends text as it is (it is no format; the caller supplies the line end), or "<NULL>" for null.
  // Throws CannotOpenLogFileException when the file cannot be opened for appending and
  // CannotLockFileException when it cannot be locked for another reason than another writer holding it.
  void write(const char* text);
  void write(const String* text);

 private:
  // Whether the open file is no longer the one at path: removed (seen at every write), or replaced (looked
  // up at most once a second, since that costs a walk of the path).
  bool isStale();
  void open();

  String path_;
  FileDescriptor file_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::chrono::steady_clock::time_point pathCheckedAt_;
};

#endif  // MORVANE_LIB_LOGFILE_H_
