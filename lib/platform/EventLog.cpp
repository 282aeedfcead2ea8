// Events through syslog, or appended to the file named by MORVANE_EVENTLOG (where tests and installations
// without a syslog daemon read them).
#include "lib/platform/EventLog.h"

#include <syslog.h>

#include <cstdlib>
#include <memory>

#include "lib/Exception.h"
#include "lib/LogFile.h"
#include "lib/System.h"

namespace {

const char* typeName(EventLog::Type type) { return type == EventLog::Type::Error ? "Error" : "Information"; }

// text on one line: trailing line ends dropped, inner ones turned into blanks.
std::string oneLine(const char* text) {
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

}  // namespace

EventLog::EventLog(const char* source) : source_(source != nullptr ? source : "") {
  // syslog keeps the pointer, which stays valid as long as this object.
  openlog(source_.c_str(), LOG_PID, LOG_DAEMON);
}

EventLog::~EventLog() { closelog(); }

void EventLog::report(Type type, int eventId, const char* text) {
  if (text == nullptr) text = "<NULL>";
  const char* file = std::getenv("MORVANE_EVENTLOG");
  if (file == nullptr || *file == '\0') {
    syslog(type == Type::Error ? LOG_ERR : LOG_INFO, "%s", text);
    return;
  }
  std::unique_ptr<String> date = System::dateString(System::LogDateFormat);
  String line(date != nullptr ? date->text() : "");
  line.append('\t').append(source_.c_str()).append('\t').append(typeName(type)).append('\t');
  line.append(eventId).append('\t').append(oneLine(text).c_str()).append('\n');
  try {
    LogFile(file).write(&line);
  } catch (const Exception&) {
    // The event log reports nothing; there is no other place to say that it failed.
  }
}
