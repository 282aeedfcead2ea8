// The status board's facts and the text of the report.
#include "dispatcher/StatusBoard.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "lib/Process.h"
#include "lib/SessionRecord.h"

namespace {

// Collects facts from several dispatcher threads under one mutex and turns them into a plain-text
// report on request. The setters only store or count, and publishPool replaces the whole pool
// snapshot and queue length at once. report holds the same lock from start to end, so its figures
// belong together. It also does the only pruning of ended connection servers, so started_ keeps
// growing between reports.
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

std::string localTime(std::time_t when) {
  // The format gives 19 characters for a four-digit year, which fits with its terminator.
  char text[32];
  std::tm parts{};
  // The _r variant fills the caller's own struct, so other threads' time conversions cannot
  // overwrite it.
  localtime_r(&when, &parts);
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

std::string seconds(long count) { return std::to_string(count) + "s"; }

}  // namespace

StatusBoard::StatusBoard() : startedAt_(std::time(nullptr)), pid_(static_cast<int>(getpid())) {}

void StatusBoard::setListeners(int port, int publicPort, int poolSize) {
  std::lock_guard<std::mutex> guard(lock_);
  port_ = port;
  publicPort_ = publicPort;
  poolSize_ = poolSize;
}

void StatusBoard::setLimit(int maxConnection) {
  std::lock_guard<std::mutex> guard(lock_);
  maxConnection_ = maxConnection;
}

void StatusBoard::connectionServerStarted(int pid) {
  std::lock_guard<std::mutex> guard(lock_);
  started_.push_back(pid);
}

void StatusBoard::refused() {
  std::lock_guard<std::mutex> guard(lock_);
  ++refusals_;
}

void StatusBoard::publishPool(const std::vector<std::unique_ptr<PublicSession>>& table, std::size_t queued) {
  const auto now = std::chrono::steady_clock::now();
  std::vector<PoolEntry> entries;
  entries.reserve(table.size());
  // Time in state becomes a starting moment, so it goes on growing after publication: a session
  // published 5 seconds into its state shows 15s in a report made 10 seconds later. The copies are
  // made before locking, which keeps the lock short and leaves the board without pointers into the
  // table.
  for (const std::unique_ptr<PublicSession>& session : table)
    entries.push_back(PoolEntry{session->id(), session->state(), now - session->timeInState()});
  std::lock_guard<std::mutex> guard(lock_);
  pool_ = std::move(entries);
  queued_ = queued;
}

std::string StatusBoard::report() {
  std::lock_guard<std::mutex> guard(lock_);
  std::erase_if(started_, [](int pid) { return !Process::isRunning(pid); });
  // Read once the lock is held, so it is not earlier than the clock reading behind any published
  // entry.
  const auto now = std::chrono::steady_clock::now();

  std::string text = "morvaned is running (pid " + std::to_string(pid_) + ", since " + localTime(startedAt_) + ")\n";
  text += "ports: morvane " + std::to_string(port_);
  if (publicPort_ != 0) text += ", morvanep " + std::to_string(publicPort_);
  text += "\nconnection servers: " + std::to_string(started_.size()) + " running, limit " +
          (maxConnection_ > 0 ? std::to_string(maxConnection_) : std::string("none")) + "\n";

  // Gathered apart because the count stands above the lines and is known only after the loop. With
  // five servers running and two records, the report says 5 running but 2 private sessions.
  std::string privateLines;
  int privateCount = 0;
  for (int pid : started_) {
    // A pool session or one still logging in has no record.
    std::optional<SessionRecord::Entry> record = SessionRecord::read(pid);
    if (!record) continue;
    ++privateCount;
    privateLines += "  " + std::to_string(pid) + "  user " + record->user + "  idle " +
                    seconds(record->idleSeconds) + "\n";
  }
  text += "private sessions: " + std::to_string(privateCount) + "\n" + privateLines;

  if (publicPort_ == 0) {
    text += "public sessions: none configured\n";
  } else {
    text += "public sessions: " + std::to_string(pool_.size()) + " of " + std::to_string(poolSize_) + "\n";
    for (const PoolEntry& entry : pool_) {
      long inState = std::chrono::duration_cast<std::chrono::seconds>(now - entry.since).count();
      // An id of 0 is shown as a dash.
      text += "  " + (entry.id != 0 ? std::to_string(entry.id) : std::string("-")) + "  " +
              stateName(entry.state) + "  for " + seconds(inState) + "\n";
    }
    text += "queue: " + std::to_string(queued_) + " waiting\n";
  }
  text += "refusals since start: " + std::to_string(refusals_) + "\n";
  return text;
}
