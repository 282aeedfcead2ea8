// The dispatcher's counters, the clocks of the public visits under way, and the families of its metrics.
#include "dispatcher/Metrics.h"

#include <utility>

#include "dispatcher/PublicSession.h"

namespace {

// From a session free at once to one that a long page held up; beyond the busy limit a session reports a
// time-out instead.
const std::vector<double> kSecondsBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};

// The names go out as label values, so a changed one starts a new series for the monitor. Without
// a default label a compiler can warn of an enumerator that has no name here; the last return is
// for a value outside the enumeration.
const char* refusalName(Metrics::Refusal reason) {
  switch (reason) {
    case Metrics::Refusal::TooManyUsers:
      return "too_many_users";
    case Metrics::Refusal::DescriptorLimit:
      return "descriptor_limit";
  }
  return "unknown";
}

// Reasons are named under the same rule as in refusalName: one fixed label value per enumerator.
const char* restartName(Metrics::Restart reason) {
  switch (reason) {
    case Metrics::Restart::BusyTimeout:
      return "busy_timeout";
    case Metrics::Restart::Ended:
      return "ended";
    case Metrics::Restart::Vanished:
      return "vanished";
    case Metrics::Restart::Reload:
      return "reload";
  }
  return "unknown";
}

// The steady clock does not follow changes of the system time, so a duration cannot come out
// negative or jump when the time is set.
double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Both histograms share one set of bucket bounds, so waits and whole visits can be compared bucket
// by bucket.
Metrics::Metrics() : queueWait_(kSecondsBuckets), visitDuration_(kSecondsBuckets) {
  // Every label value is there from the start, so that a rate over a fresh dispatcher sees its zeros.
  for (Refusal reason : {Refusal::TooManyUsers, Refusal::DescriptorLimit}) refusals_[reason] = 0;
  for (Restart reason : {Restart::BusyTimeout, Restart::Ended, Restart::Vanished, Restart::Reload})
    restarts_[reason] = 0;
  // visitEnded counts under these same strings; a spelling that differs there would open a new
  // series and leave the one here at zero.
  for (const char* outcome : {"served", "unfinished", "abandoned", "cancelled"}) visitOutcomes_[outcome] = 0;
}

void Metrics::loginStarted() {
  std::lock_guard<std::mutex> guard(lock_);
  ++loginsStarted_;
}

void Metrics::loginRefused(Refusal reason) {
  std::lock_guard<std::mutex> guard(lock_);
  ++refusals_[reason];
}

void Metrics::poolLoginSucceeded() {
  std::lock_guard<std::mutex> guard(lock_);
  ++poolLoginsSucceeded_;
}

void Metrics::poolLoginFailed() {
  std::lock_guard<std::mutex> guard(lock_);
  ++poolLoginsFailed_;
}

void Metrics::poolSessionRestarted(Restart reason) {
  std::lock_guard<std::mutex> guard(lock_);
  ++restarts_[reason];
}

// The address of the request serves as a key only and is never dereferenced. The entry stays until
// the visit is handed out, abandoned or cancelled, so one of those calls must follow before the
// address is used for another request; queued again, the same key would restart its clock.
void Metrics::visitQueued(const void* request) {
  std::lock_guard<std::mutex> guard(lock_);
  ++visits_;
  waiting_[request] = Clock::now();
}

// Moves the visit from the request's key to the session's number. A request that is not waiting
// changes nothing, neither the histogram nor the session's entry.
void Metrics::visitHandedOut(const void* request, int session) {
  std::lock_guard<std::mutex> guard(lock_);
  auto waited = waiting_.find(request);
  if (waited == waiting_.end()) return;
  queueWait_.observe(secondsSince(waited->second));
  // The session inherits the time of queueing, not that of the hand-out, so the visit's duration
  // includes its wait. Queued at 0 s, handed out at 2 s and ready at 5 s, a visit gives 2 to the
  // queue wait and 5 to the duration.
  serving_[session] = waited->second;
  waiting_.erase(waited);
}

// Only a visit still waiting can be abandoned. After a hand-out the key is gone, erase returns 0
// and nothing is counted here; the outcome then comes from sessionReported.
void Metrics::visitAbandoned(const void* request) {
  std::lock_guard<std::mutex> guard(lock_);
  if (waiting_.erase(request) != 0) visitEnded("abandoned");
}

void Metrics::visitCancelled(const void* request) {
  std::lock_guard<std::mutex> guard(lock_);
  if (waiting_.erase(request) != 0) visitEnded("cancelled");
}

// A report from a session without a visit, such as one that becomes ready after its login, finds
// no entry and is ignored. A second report for the same visit is ignored too, because the first
// one erases the entry.
void Metrics::sessionReported(int session, bool ready) {
  std::lock_guard<std::mutex> guard(lock_);
  auto serving = serving_.find(session);
  if (serving == serving_.end()) return;
  // Only served visits enter the histogram; the time until a time-out or an ended session would
  // distort the durations of pages.
  if (ready) visitDuration_.observe(secondsSince(serving->second));
  visitEnded(ready ? "served" : "unfinished");
  serving_.erase(serving);
}

// The caller must hold lock_. Taking it here as well would lock a std::mutex twice in one thread,
// which is undefined behaviour.
void Metrics::visitEnded(const char* outcome) { ++visitOutcomes_[outcome]; }

// The lock is held for the whole text, so the counters agree with each other. The board's figures
// were taken before the call and may be slightly older than the counters beside them.
std::string Metrics::text(const StatusBoard::Figures& board) {
  std::lock_guard<std::mutex> guard(lock_);
  PrometheusText out;
  out.family("morvane_dispatcher_start_time_seconds", "gauge",
             "When the dispatcher started, in seconds since the epoch.");
  out.sample("morvane_dispatcher_start_time_seconds", {}, static_cast<double>(board.startedAt));

  out.family("morvane_requests_total", "counter",
             "Requests the dispatcher received, by kind: logins on the service morvane, public visits "
             "(REQUESTSESSION) on morvanep.");
  // Requests are derived from the outcomes rather than counted apart, so the sum always fits the
  // families below: 7 started, 2 refused over the limit and 1 for want of descriptors make 10.
  out.sample("morvane_requests_total", {{"kind", "login"}},
             loginsStarted_ + refusals_[Refusal::TooManyUsers] + refusals_[Refusal::DescriptorLimit]);
  out.sample("morvane_requests_total", {{"kind", "public_visit"}}, visits_);

  out.family("morvane_logins_total", "counter",
             "Logins by what the dispatcher did: handed to a new connection server, or refused.");
  out.sample("morvane_logins_total", {{"outcome", "started"}}, loginsStarted_);
  out.sample("morvane_logins_total", {{"outcome", "refused"}},
             refusals_[Refusal::TooManyUsers] + refusals_[Refusal::DescriptorLimit]);

  out.family("morvane_login_refusals_total", "counter",
             "Logins refused by the dispatcher, by reason: maxconnection reached, or no descriptors left.");
  // The map holds both reasons from the constructor on and is ordered by enumerator, so the
  // samples keep the same order in every scrape.
  for (const auto& [reason, count] : refusals_)
    out.sample("morvane_login_refusals_total", {{"reason", refusalName(reason)}}, count);

  out.family("morvane_connection_servers", "gauge", "Connection servers running.");
  out.sample("morvane_connection_servers", {}, board.connectionServers);
  out.family("morvane_connection_servers_limit", "gauge",
             "The most connection servers that may run at once (maxconnection); 0: no limit.");
  out.sample("morvane_connection_servers_limit", {}, board.maxConnection);
  out.family("morvane_private_sessions", "gauge", "Private sessions logged in.");
  out.sample("morvane_private_sessions", {}, board.privateSessions);

  // Without a pool these gauges are left out altogether, whereas the pool's counters further down
  // are still written and stay at zero.
  if (board.poolConfigured) {
    out.family("morvane_pool_size", "gauge",
               "Sessions the public-session pool keeps (numberpublicsessions).");
    out.sample("morvane_pool_size", {}, board.poolSize);
    out.family("morvane_pool_sessions", "gauge", "The pool's sessions by state.");
    // The enumerators double as indexes into board.poolStates, so a state added to PublicSession
    // needs a row here to be reported.
    const std::pair<int, const char*> states[] = {{PublicSession::Initializing, "logging_in"},
                                                  {PublicSession::Allocated, "in_use"},
                                                  {PublicSession::Available, "free"},
                                                  {PublicSession::Terminated, "ended"}};
    for (const auto& [state, name] : states)
      out.sample("morvane_pool_sessions", {{"state", name}}, board.poolStates[state]);
    out.family("morvane_pool_queue_length", "gauge", "Public visits waiting for a free session.");
    out.sample("morvane_pool_queue_length", {}, static_cast<double>(board.queued));
  }

  out.family("morvane_pool_logins_total", "counter",
             "Logins of the pool's sessions with the environment public, by outcome; a failure is also a "
             "refused password or account.");
  out.sample("morvane_pool_logins_total", {{"outcome", "succeeded"}}, poolLoginsSucceeded_);
  out.sample("morvane_pool_logins_total", {{"outcome", "failed"}}, poolLoginsFailed_);

  out.family("morvane_pool_session_restarts_total", "counter",
             "New logins the pool started for a session it had, by reason: busy time-out, the session "
             "ended, its process vanished, or reloadafter reached.");
  for (const auto& [reason, count] : restarts_)
    out.sample("morvane_pool_session_restarts_total", {{"reason", restartName(reason)}}, count);

  out.family("morvane_public_visits_total", "counter",
             "Public visits that ended, by outcome: served (the session reported READY), unfinished (it "
             "timed out or ended instead), abandoned (the front end went away while waiting), cancelled "
             "(no session could serve).");
  // Visits still waiting or being served have no outcome yet, so this sum may lag behind the
  // public_visit requests above.
  for (const auto& [outcome, count] : visitOutcomes_)
    out.sample("morvane_public_visits_total", {{"outcome", outcome}}, count);

  out.family("morvane_pool_queue_wait_seconds", "histogram",
             "How long a public visit waited from REQUESTSESSION until it was handed a session.");
  out.histogram("morvane_pool_queue_wait_seconds", {}, queueWait_);

  out.family("morvane_request_duration_seconds", "histogram",
             "How long a request took where the dispatcher sees its start and end; a public visit from "
             "REQUESTSESSION to its session's READY.");
  // The kind label matches that of morvane_requests_total; logins have no sample here, since the
  // dispatcher does not see them end.
  out.histogram("morvane_request_duration_seconds", {{"kind", "public_visit"}}, visitDuration_);
  return out.text();
}
