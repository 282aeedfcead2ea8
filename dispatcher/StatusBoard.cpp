// The status board's facts and the text of the report.
#include "dispatcher/StatusBoard.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "lib/Process.h"
#include "lib/SessionRecord.h"

namespace {

// The state arrives as a plain int, so a number outside the four known ones is possible and gets
// the word "unknown".
const char* stateName(int state) {
  switch (state) {
    case PublicSession::Initializing:
      return "logging in";
    case PublicSession::Allocated:
      return "in use";
    case PublicSession::Available:
      return "free";
    case PublicSession::Terminated:
      return "ended";
    default:
      return "unknown";
  }
}

// localtime_r fills a tm of the caller's own, so no static buffer is shared with other threads.
// The format yields 19 characters for a four-digit year, well within the 32.
std::string localTime(std::time_t when) {
  char text[32];
  std::tm parts{};
  localtime_r(&when, &parts);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string seconds(long count) { return std::to_string(count) + "s"; }

}  // namespace

StatusBoard::StatusBoard() : startedAt_(std::time(nullptr)), pid_(static_cast<int>(getpid())) {}

void StatusBoard::setListeners(int port, int publicPort, int poolSize, int poolMost) {
  std::lock_guard<std::mutex> guard(lock_);
  port_ = port;
  publicPort_ = publicPort;
  poolSize_ = poolSize;
  poolMost_ = poolMost;
}

void StatusBoard::setLimit(int maxConnection) {
  std::lock_guard<std::mutex> guard(lock_);
  maxConnection_ = maxConnection;
}

void StatusBoard::setLeftBehind(std::vector<int> pids) {
  std::lock_guard<std::mutex> guard(lock_);
  leftBehind_ = std::move(pids);
}

// Only adds. Ended servers stay in the list until takeCensus next runs for a report or for the
// figures.
void StatusBoard::connectionServerStarted(int pid) {
  std::lock_guard<std::mutex> guard(lock_);
  started_.push_back(pid);
}

void StatusBoard::refused() {
  std::lock_guard<std::mutex> guard(lock_);
  ++refusals_;
}

// Runs in the pool's thread and copies plain values out of the table, so the board keeps no
// pointer to a session that the pool may drop later. The copying is done before the lock is taken,
// which keeps the other threads' wait short.
void StatusBoard::publishPool(const std::vector<std::unique_ptr<PublicSession>>& table, std::size_t queued) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<PoolEntry> entries;
  entries.reserve(table.size());
  // Stores the moment the state began instead of its age, so the age goes on growing between two
  // publications: a session published after 40 s in its state shows 45s in a report written 5 s
  // later.
  for (const std::unique_ptr<PublicSession>& session : table)
    entries.push_back(PoolEntry{session->id(), session->state(), now - session->timeInState()});
  std::lock_guard<std::mutex> guard(lock_);
  pool_ = std::move(entries);
  queued_ = queued;
}

// Drops the ended servers from both lists, then joins the lists with the records. The set counts a
// process once, however many sources name it: started 101 and 102, left behind 90, records of 101
// and 205, with 102 ended, give 90, 101 and 205, so three. It must not take lock_ itself, because
// its callers hold that non-recursive mutex already.
StatusBoard::Census StatusBoard::takeCensus() {
  const auto ended = [](int pid) { return !Process::isRunning(pid); };
  std::erase_if(started_, ended);
  std::erase_if(leftBehind_, ended);
  Census census;
  // Every session that has logged in keeps a record, whoever started it.
  census.records = SessionRecord::ofRunningSessions();
  census.running.insert(started_.begin(), started_.end());
  census.running.insert(leftBehind_.begin(), leftBehind_.end());
  for (const SessionRecord::Entry& record : census.records) census.running.insert(record.pid);
  return census;
}

// Only a free or used session is checked against its process. An entry without a process id yet
// (0) that is still logging in must keep its state and not be shown as ended.
int StatusBoard::shownState(const PoolEntry& entry) {
  const bool handedOut = entry.state == PublicSession::Available || entry.state == PublicSession::Allocated;
  return handedOut && !Process::isRunning(entry.id) ? PublicSession::Terminated : entry.state;
}

StatusBoard::Figures StatusBoard::figures() {
  std::lock_guard<std::mutex> guard(lock_);
  const Census census = takeCensus();
  // Positional, so the order must follow the members of Figures. The zeros for the private
  // sessions and the pool states are filled in by the two loops below.
  Figures figures{startedAt_,       static_cast<int>(census.running.size()),
                  maxConnection_,   0,
                  publicPort_ != 0, poolSize_,
                  {0, 0, 0, 0},     queued_};
  for (const SessionRecord::Entry& record : census.records) {
    if (!record.publicKind) ++figures.privateSessions;
  }
  for (const PoolEntry& entry : pool_) {
    const int state = shownState(entry);
    // Guards the index into the four counters. An entry with an unknown state is left out, so the
    // counters may add up to less than the pool's entries.
    if (state >= 0 && state < 4) ++figures.poolStates[state];
  }
  return figures;
}

// Holds the lock from the first line to the last and takes one census, so that totals and listed
// sessions agree with each other. Setters called meanwhile wait.
std::string StatusBoard::report() {
  std::lock_guard<std::mutex> guard(lock_);
  const auto now = std::chrono::steady_clock::now();
  const Census census = takeCensus();
  const std::vector<SessionRecord::Entry>& records = census.records;
  const std::set<int>& running = census.running;
  // Ids of the pool's own sessions, which the pool section lists. Their records are skipped below,
  // or they would appear twice.
  std::set<int> pooled;
  for (const PoolEntry& entry : pool_) pooled.insert(entry.id);

  std::string text =
      "morvaned is running (pid " + std::to_string(pid_) + ", since " + localTime(startedAt_) + ")\n";
  text += "ports: morvane " + std::to_string(port_);
  if (publicPort_ != 0) text += ", morvanep " + std::to_string(publicPort_);
  text += "\nconnection servers: " + std::to_string(running.size()) + " running, limit " +
          (maxConnection_ > 0 ? std::to_string(maxConnection_) : std::string("none")) + "\n";

  // Collected apart from text because each count stands above its lines and is known only after
  // the loop.
  std::string privateLines;
  std::string otherPublicLines;
  int privateCount = 0;
  int otherPublicCount = 0;
  for (const SessionRecord::Entry& record : records) {
    const std::string line = "  " + std::to_string(record.pid) + "  user " + record.user + "  idle " +
                             seconds(record.idleSeconds) + "\n";
    if (!record.publicKind) {
      ++privateCount;
      privateLines += line;
    } else if (pooled.count(record.pid) == 0) {
      ++otherPublicCount;
      otherPublicLines += line;
    }
  }
  text += "private sessions: " + std::to_string(privateCount) + "\n" + privateLines;

  if (publicPort_ == 0) {
    text += "public sessions: none configured\n";
  } else {
    text += "public sessions: " + std::to_string(pool_.size()) + " of " + std::to_string(poolSize_);
    // With a size of 5, a most of 8 and 6 entries this reads "6 of 5, up to 8". The first number
    // counts entries, ended ones included.
    if (poolMost_ > poolSize_) text += ", up to " + std::to_string(poolMost_);
    text += "\n";
    for (const PoolEntry& entry : pool_) {
      // Whole seconds, cut off and not rounded: 59.9 s shows as 59s.
      long inState = std::chrono::duration_cast<std::chrono::seconds>(now - entry.since).count();
      text += "  " + (entry.id != 0 ? std::to_string(entry.id) : std::string("-")) + "  " +
              stateName(shownState(entry)) + "  for " + seconds(inState) + "\n";
    }
    text += "queue: " + std::to_string(queued_) + " waiting\n";
  }
  // Stands outside the branch above, so such sessions are listed even when this dispatcher has no
  // pool.
  if (otherPublicCount > 0)
    text += "public sessions outside the pool: " + std::to_string(otherPublicCount) + "\n" + otherPublicLines;
  text += "refusals since start: " + std::to_string(refusals_) + "\n";
  return text;
}
