// The wrapper's error events.
#include "tools/morvanesvc/WrapperEvents.h"

#include <string>

namespace {

// Joins the error code and text into one string and logs it under a lock, one thread at a time.
constexpr char kSource[] = "Morvane";
constexpr int kEventId = 0;

}  // namespace

WrapperEvents::WrapperEvents() : log_(kSource) {}

void WrapperEvents::reportError(const char* text, int errorCode) {
  std::string strings;
  // Code 2 gives "Morvane error: 2", a line end, then the text.
  if (errorCode != 0) strings = std::string(kSource) + " error: " + std::to_string(errorCode) + "\n";
  strings += text;
  std::lock_guard<std::mutex> guard(lock_);
  log_.report(EventLog::Type::Error, kEventId, strings.c_str());
}
