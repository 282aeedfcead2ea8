// The record a logged-in session keeps for the status command: a file P/run/session/PID, readable by its
// account alone, that names the session's user (and, on a second line, "public" for a session of the public
// kind) and whose modification time is when the session's last request ended. The dispatcher reads the
// records of every session that runs, also of those an earlier dispatcher started; nothing goes over the wire
// for it.
#ifndef MORVANE_LIB_SESSIONRECORD_H_
#define MORVANE_LIB_SESSIONRECORD_H_

#include <ctime>
#include <optional>
#include <string>
#include <vector>

class SessionRecord {
 public:
  // Writes the record of process pid with user, of the public kind or not. A record that cannot be written
  // costs the status only this session's line: the session goes on without one (valid() is false).
  SessionRecord(int pid, const char* user, bool publicKind);
  // Removes the record and closes it.
  ~SessionRecord();
  SessionRecord(const SessionRecord&) = delete;
  SessionRecord& operator=(const SessionRecord&) = delete;

  bool valid() const { return fd_ >= 0; }
  // The session has just ended a request: its idle time starts again. The record keeps whole seconds, so a
  // touch within the second of the last one changes nothing and is left out.
  void touch();

  struct Entry {
    int pid;
    std::string user;  // control characters shown as "?"
    bool publicKind;
    long idleSeconds;
  };
  // The record of process pid, or nothing when it has none.
  static std::optional<Entry> read(int pid);
  // The records of the processes that run, by process id.
  static std::vector<Entry> ofRunningSessions();

  // Where the record of process pid lies.
  static std::string pathOf(int pid);
  static std::string folder();

 private:
  std::string path_;
  int fd_ = -1;
  // The second of the record's time, as the clock said just before it was set: the file's is no earlier.
  std::time_t touchedSecond_ = 0;
};

#endif  // MORVANE_LIB_SESSIONRECORD_H_
