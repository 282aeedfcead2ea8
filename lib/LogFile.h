// One log file that any number of processes append to at once: every write opens the file, locks its first
// byte, appends, unlocks and closes, so lines from different writers never interleave.
#ifndef MORVANE_LIB_LOGFILE_H_
#define MORVANE_LIB_LOGFILE_H_

#include "lib/Object.h"
#include "lib/String.h"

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
  String path_;
};

#endif  // MORVANE_LIB_LOGFILE_H_
