// A process's three logs (access, error, debug), each with its level. A message is written when its level is
// not above the level of its kind, so level 0 switches a kind off. Access and error messages go to the event
// log while no file is set for them; debug messages never do. Used by one thread at a time.
#ifndef MORVANE_LIB_LOGINFO_H_
#define MORVANE_LIB_LOGINFO_H_

#include <memory>

#include "lib/LogFile.h"
#include "lib/Object.h"
#include "lib/String.h"

class LogInfo : public Object {
 public:
  // Kinds of log.
  static constexpr int AccessLog = 1;
  static constexpr int ErrorLog = 2;
  static constexpr int DebugLog = 3;

  LogInfo();
  // Also makes eventSource the process's event source.
  explicit LogInfo(const String& eventSource);

  // Each makes the file of its kind; null sets none.
  void setAccessLog(const char* path);
  void setDebugLog(const char* path);
  void setErrorLog(const char* path);

  void setAccessLevel(int level) { accessLevel_ = level; }
  void setDebugLevel(int level) { debugLevel_ = level; }
  void setErrorLevel(int level) { errorLevel_ = level; }

  // Registers the event source used while no file is set.
  void openEventLog(const String& source);

  // Writes text unchanged (null as "<NULL>"); the file operations' exceptions pass through
  // (CannotOpenLogFileException, CannotLockFileException). Any other kind does nothing.
  void log(int kind, const char* text, int level);
  void log(int kind, const String* text, int level);
  // Logs the decimal number.
  void log(int kind, int number, int level);

  // Whether a file is set for that kind.
  bool isOpen(int kind) const;
  // Whether a debug message of level would be written: callers that build their text for it first ask.
  bool debugs(int level) const { return debugFile_ != nullptr && debugLevel_ >= level; }

 private:
  std::unique_ptr<LogFile> accessFile_;
  std::unique_ptr<LogFile> debugFile_;
  std::unique_ptr<LogFile> errorFile_;
  int accessLevel_ = 0;
  int debugLevel_ = 0;
  int errorLevel_ = 0;
};

#endif  // MORVANE_LIB_LOGINFO_H_
