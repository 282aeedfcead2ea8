// The system event log of one event source. A process of a systemd service (INVOCATION_ID set) writes its
// events to the journal, with the source as SYSLOG_IDENTIFIER and their priority (information as 6, errors
// as 3), so that `journalctl -u UNIT -p err` shows the errors; elsewhere they go to syslog with the source
// as ident (LOG_INFO, LOG_ERR), and where this machine has no syslog socket, standard error says so once.
// When the environment variable MORVANE_EVENTLOG names a file, they are appended to that file instead, one
// line per event, its fields separated by tabs:
//   date ("%d %b %Y %X", local time)  source  type ("Information" or "Error")  event id  text
// Line ends inside the text become blanks, so an event is always one line; writers on one file take turns
// under a lock, so concurrent events never interleave.
#ifndef MORVANE_LIB_PLATFORM_EVENTLOG_H_
#define MORVANE_LIB_PLATFORM_EVENTLOG_H_

#include <string>

class EventLog {
 public:
  enum class Type { Information, Error };

  // Registers source; only one EventLog should exist at a time, since syslog's ident is per process.
  explicit EventLog(const char* source);
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  const std::string& source() const { return source_; }

  // Writes one event; failures are not reported.
  void report(Type type, int eventId, const char* text);

 private:
  std::string source_;
};

#endif  // MORVANE_LIB_PLATFORM_EVENTLOG_H_
