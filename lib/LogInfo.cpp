// Routing of log messages by kind and level to their files or to the event log.
#include "lib/LogInfo.h"

#include "lib/System.h"

namespace {

// A null path gives an empty pointer, and the assignment in each setter destroys the LogFile that
// was set before.
std::unique_ptr<LogFile> fileFor(const char* path) {
  return path != nullptr ? std::make_unique<LogFile>(path) : nullptr;
}

}  // namespace

LogInfo::LogInfo() = default;

LogInfo::LogInfo(const String& eventSource) { openEventLog(eventSource); }

void LogInfo::setAccessLog(const char* path) { accessFile_ = fileFor(path); }
void LogInfo::setDebugLog(const char* path) { debugFile_ = fileFor(path); }
void LogInfo::setErrorLog(const char* path) { errorFile_ = fileFor(path); }

void LogInfo::openEventLog(const String& source) { System::openEventLog(source); }

void LogInfo::log(int kind, const char* text, int level) {
  switch (kind) {
    case AccessLog:
      // With accessLevel_ at 2, messages of level 1 and 2 pass and one of level 3 is dropped here.
      if (accessLevel_ < level) return;
      if (accessFile_ == nullptr) {
        System::reportInformation(text);
      } else {
        accessFile_->write(text);
      }
      return;
    case ErrorLog:
      if (errorLevel_ < level) return;
      if (errorFile_ == nullptr) {
        System::reportError(text);
      } else {
        errorFile_->write(text);
      }
      return;
    case DebugLog:
      // Unlike the two kinds above, debug has no fallback: without a file the message is dropped
      // even when its level passes.
      if (debugLevel_ < level || debugFile_ == nullptr) return;
      debugFile_->write(text);
      return;
    default:
      return;
  }
}

void LogInfo::log(int kind, const String* text, int level) {
  // Null is handed on instead of being dereferenced, so the level test and the routing stay in the
  // overload above.
  log(kind, text != nullptr ? text->text() : nullptr, level);
}

void LogInfo::log(int kind, int number, int level) {
  // The number is converted before the level is tested, and text must live until the call returns
  // because only its pointer is passed.
  String text(number);
  log(kind, text.text(), level);
}

bool LogInfo::isOpen(int kind) const {
  switch (kind) {
    case AccessLog:
      // Tests the pointer alone: a kind whose level drops its messages still counts as open.
      return accessFile_ != nullptr;
    case ErrorLog:
      return errorFile_ != nullptr;
    case DebugLog:
      return debugFile_ != nullptr;
    default:
      return false;
  }
}
