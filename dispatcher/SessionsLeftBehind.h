// What a dispatcher that was killed leaves behind, found by the next one when it starts: the name of its
// termination event, the pipes, records and page copies of connection servers that have ended since, and the
// connection servers that still run. Private sessions outlive their dispatcher by design; the next dispatcher
// must count them against its connection limit until they end, although it did not start them.
#ifndef MORVANE_DISPATCHER_SESSIONSLEFTBEHIND_H_
#define MORVANE_DISPATCHER_SESSIONSLEFTBEHIND_H_

#include <vector>

class SessionsLeftBehind {
 public:
  // Removes the termination events of dispatchers that have ended, the pipes no server answers any more and
  // the files of sessions that have ended, and remembers the connection servers whose pipes remain.
  void collect();
  // How many of them still run; those that have ended are forgotten.
  int running();
  // Those that still run. Neither this nor running() may be called from two threads at once.
  std::vector<int> stillRunning();

 private:
  std::vector<int> sessions_;
};

#endif  // MORVANE_DISPATCHER_SESSIONSLEFTBEHIND_H_
