// Starting, watching and ending child processes. A child gets exactly three descriptors: the standard input
// and output it is given and /dev/null as standard error (or the one it is given); it starts with the default
// handling of every signal and none blocked, whatever the parent had set up.
#ifndef MORVANE_LIB_PLATFORM_CHILDPROCESS_H_
#define MORVANE_LIB_PLATFORM_CHILDPROCESS_H_

#include <sys/types.h>

class ChildProcess {
 public:
  // Runs program (a path, run as it is, no shell, argv[0] the path itself) with inputFd and outputFd as its
  // standard input and output (-1: /dev/null), and environment (null: the caller's). Returns the child's id,
  // or -1 with errno set when it cannot run; nothing is left behind then.
  static pid_t spawn(const char* program, int inputFd, int outputFd, char* const* environment = nullptr);
  // The same with errorFd as the child's standard error (-1: /dev/null).
  static pid_t spawn(const char* program, int inputFd, int outputFd, int errorFd, char* const* environment);
  // Blocks until the child pid has ended, but leaves it uncollected: until reap(), its id cannot be given to
  // another process, so terminate() cannot hit a stranger. False when pid is not a child of this process.
  static bool waitForExit(pid_t pid);
  // Collects the ended child pid; returns its wait status, or -1 when it is not a child of this process.
  static int reap(pid_t pid);
  // Ends the child pid at once (SIGKILL).
  static bool terminate(pid_t pid);
  // Asks the child pid to end (SIGTERM), so that it can remove what it made first.
  static bool askToEnd(pid_t pid);
  // For the calling process: the system ends it (SIGTERM) when the thread of its parent that started it
  // ends, however that ends. When parent is no longer its parent, it has ended already, and the signal is
  // raised at once.
  static void endWithParent(pid_t parent);
  // Lifts endWithParent.
  static void outliveParent();
  // Whether a process with id pid exists (ended but uncollected children included).
  static bool exists(pid_t pid);
  // Whether a process with id pid exists and has not ended: an ended process that its parent has not
  // collected yet (a zombie, which an init that does not collect keeps for good) does not count.
  static bool runs(pid_t pid);
};

#endif  // MORVANE_LIB_PLATFORM_CHILDPROCESS_H_
