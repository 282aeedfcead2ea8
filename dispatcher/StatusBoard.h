// What the dispatcher's status report says, gathered from the threads that know it: the listeners, the limit
// and the connection servers an earlier dispatcher left running (set once at the start), the connection
// servers started and the refusals (the accept loop), the pool's sessions and queue (the pool's thread, after
// every message); and, when the report is written, the records of the sessions that run. Every member takes
// the board's lock, so the status thread may write a report while the others go on.
#ifndef MORVANE_DISPATCHER_STATUSBOARD_H_
#define MORVANE_DISPATCHER_STATUSBOARD_H_

#include <chrono>
#include <cstddef>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dispatcher/PublicSession.h"
#include "lib/SessionRecord.h"

class StatusBoard {
 public:
  StatusBoard();

  // publicPort 0: no pool. The pool keeps poolSize sessions and may grow to poolMost.
  void setListeners(int port, int publicPort, int poolSize, int poolMost);
  void setLimit(int maxConnection);
  void setLeftBehind(std::vector<int> pids);
  void connectionServerStarted(int pid);
  void refused();
  void publishPool(const std::vector<std::unique_ptr<PublicSession>>& table, std::size_t queued);

  // The report as the status command shows it.
  std::string report();

  // The numbers of the report, for a monitor.
  struct Figures {
    std::time_t startedAt;
    int connectionServers;
    int maxConnection;  // 0: no limit
    int privateSessions;
    bool poolConfigured;
    int poolSize;
    // The pool's entries by state (PublicSession's numbers), a session found gone counted as ended.
    int poolStates[4];
    std::size_t queued;
  };
  Figures figures();

 private:
  struct PoolEntry {
    int id;
    int state;
    std::chrono::steady_clock::time_point since;
  };

  // Who runs now: the records of the sessions that have logged in, and every connection server known to
  // run. Called with the lock held; forgets the servers that have ended.
  struct Census {
    std::vector<SessionRecord::Entry> records;
    std::set<int> running;
  };
  Census takeCensus();
  // The state an entry shows: the pool learns of a killed session only when it next hands it out.
  static int shownState(const PoolEntry& entry);

  std::mutex lock_;
  std::time_t startedAt_;
  int pid_;
  int port_ = 0;
  int publicPort_ = 0;
  int poolSize_ = 0;
  int poolMost_ = 0;
  int maxConnection_ = 0;
  long refusals_ = 0;
  // The connection servers started that may still run; those that have ended leave at the next report.
  std::vector<int> started_;
  // The same for those an earlier dispatcher started.
  std::vector<int> leftBehind_;
  std::vector<PoolEntry> pool_;
  std::size_t queued_ = 0;
};

#endif  // MORVANE_DISPATCHER_STATUSBOARD_H_
