// The files a connection server keeps in the installation while it runs, each named by its process id: its
// session socket P/run/pipe/MORVANE/PID, its record P/run/session/PID and the copy of its first page
// P/TEMP/morvane-homepage.PID. A session removes them when it ends, also on SIGTERM; what a session that was
// killed leaves, the dispatcher removes once the process is gone.
#ifndef MORVANE_LIB_SESSIONFILES_H_
#define MORVANE_LIB_SESSIONFILES_H_

#include <optional>
#include <string>
#include <vector>

class SessionFiles {
 public:
  // The files of process pid, whether they exist or not.
  static std::vector<std::string> of(int pid);
  // Removes the files of process pid, which must have ended (or be ending, for its own files).
  static void remove(int pid);
  // For the session's own process pid: SIGTERM and SIGINT remove its files and end it.
  static void removeOnTermination(int pid);
  // Removes the records and page copies of the processes that do not run; what a running session owns stays.
  // The sockets are swept by their own test (see NamedPipe::clearStale), which asks whether a server answers.
  static void sweep();
  // The process id that a session file's name (name: the part after its prefix) gives, or nothing when it
  // is no process id.
  static std::optional<int> processIdNamed(const std::string& name);
};

#endif  // MORVANE_LIB_SESSIONFILES_H_
