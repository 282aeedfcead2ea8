// The end of a process by SIGTERM or SIGINT with its own files removed: a connection server may be anywhere
// when its dispatcher stops it (waiting for a request, inside a database call), so the signal handler itself
// unlinks the files named beforehand and ends the process. unlink and _exit are safe in a signal handler;
// nothing else runs there.
#ifndef MORVANE_LIB_PLATFORM_TERMINATIONCLEANUP_H_
#define MORVANE_LIB_PLATFORM_TERMINATIONCLEANUP_H_

#include <string>
#include <vector>

class TerminationCleanup {
 public:
  // From now on SIGTERM and SIGINT remove files and end the process with status 0. Only the first call sets
  // the files; false when the handler could not be installed (the signals then end the process as before).
  static bool removeOnTermination(std::vector<std::string> files);
};

#endif  // MORVANE_LIB_PLATFORM_TERMINATIONCLEANUP_H_
