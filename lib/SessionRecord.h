// The record a private session leaves for the status command: a file P/run/session/PID, readable by its
// account alone, that names the session's user and whose modification time is when the session's last
// request ended. The dispatcher reads it for the sessions it started; nothing goes over the wire for it.
#ifndef MORVANE_LIB_SESSIONRECORD_H_
#define MORVANE_LIB_SESSIONRECORD_H_

#include <optional>
#include <string>

class SessionRecord {
 public:
  // Writes the record of process pid with user. A record that cannot be written costs the status only this
  // session's line: the session goes on without one (valid() is false).
  SessionRecord(int pid, const char* user);
  // Removes the record and closes it.
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  bool valid() const { return fd_ >= 0; }
  // The session has just ended a request: its idle time starts again.
  void touch();

  struct Entry {
    std::string user;  // control characters shown as "?"
    long idleSeconds;
  };
  // The record of process pid, or nothing when it has none.
  static std::optional<Entry> read(int pid);

 private:
  static std::string pathOf(int pid);

  std::string path_;
  int fd_ = -1;
};

#endif  // MORVANE_LIB_SESSIONRECORD_H_
