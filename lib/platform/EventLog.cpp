// Events to the journal of a systemd service, through syslog elsewhere, or appended to the file named by
// MORVANE_EVENTLOG (where tests and installations without a syslog daemon read them).
#include "lib/platform/EventLog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/Exception.h"
#include "lib/LogFile.h"
#include "lib/System.h"
#include "lib/platform/FileDescriptor.h"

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

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";
constexpr char kSyslogSocket[] = "/dev/log";

int priorityOf(EventLog::Type type) { return type == EventLog::Type::Error ? LOG_ERR : LOG_INFO; }

// The service manager names each run of a service in its processes' environment, which their children
// inherit: a process of a service has the journal, whether or not the service sandbox shows it /dev/log.
bool partOfAService() {
  const char* invocation = std::getenv("INVOCATION_ID");
  return invocation != nullptr && *invocation != '\0';
}

// One entry in the journal's native form (a datagram of FIELD=value lines); false when the journal did not
// take it.
bool sendToJournal(const std::string& source, EventLog::Type type, const char* text) {
  std::string entry = "PRIORITY=" + std::to_string(priorityOf(type)) +
                      "\nSYSLOG_FACILITY=" + std::to_string(LOG_DAEMON >> 3) +
                      "\nSYSLOG_IDENTIFIER=" + oneLine(source.c_str()) +
                      "\nSYSLOG_PID=" + std::to_string(getpid()) + "\nMESSAGE=" + oneLine(text) + "\n";
  FileDescriptor journal(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!journal.valid()) return false;
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kJournalSocket, sizeof kJournalSocket);
  ssize_t sent = sendto(journal.get(), entry.data(), entry.size(), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
  return sent == static_cast<ssize_t>(entry.size());
}

bool syslogSocketExists() {
  struct stat info;
  return stat(kSyslogSocket, &info) == 0 && S_ISSOCK(info.st_mode);
}

// syslog drops what it cannot send without a word: without its socket the administrator learns once per
// process where the events went, and how to keep them.
void reportMissingSyslog(const std::string& source) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(
      stderr,
      "%s: this machine has no syslog socket %s, so the event log is lost; set MORVANE_EVENTLOG to a "
      "file to keep it\n",
      source.c_str(), kSyslogSocket);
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
    if (partOfAService() && sendToJournal(source_, type, text)) return;
    if (syslogSocketExists()) {
      syslog(priorityOf(type), "%s", text);
    } else {
      reportMissingSyslog(source_);
    }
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
