// The dispatcher's counters and latencies for a monitor: what the accept loop and the pool count as things
// happen, and the text in the Prometheus exposition format that joins them to the status board's figures. The
// dispatcher sees a private login only up to the connection server it starts, and never a request of a
// private session (those go to the session's pipe); it sees a public visit from its "REQUESTSESSION" to the
// "READY" of the session it was handed. Labels name reasons and states only, never a user or an address.
// Every member takes the lock, so any thread may count while another writes the text.
#ifndef MORVANE_DISPATCHER_METRICS_H_
#define MORVANE_DISPATCHER_METRICS_H_

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "dispatcher/PrometheusText.h"
#include "dispatcher/StatusBoard.h"

class Metrics {
 public:
  // Why the dispatcher turned a login away.
  enum class Refusal { TooManyUsers, DescriptorLimit };
  // Why the pool started a new login for one of its sessions.
  enum class Restart { BusyTimeout, Ended, Vanished, Reload };

  Metrics();

  void loginStarted();
  void loginRefused(Refusal reason);
  void poolLoginSucceeded();
  void poolLoginFailed();
  void poolSessionRestarted(Restart reason);

  // A public visit, by the connection of its request and then by the session it was handed.
  void visitQueued(const void* request);
  void visitHandedOut(const void* request, int session);
  // The request's front end went away before it got a session, or the pool cancelled it.
  void visitAbandoned(const void* request);
  void visitCancelled(const void* request);
  // The session has reported, or was found gone: its visit, if it had one, is over; served when it reported
  // ready again.
  void sessionReported(int session, bool ready);

  // Every family, the counters with the figures of board.
  std::string text(const StatusBoard::Figures& board);

 private:
  using Clock = std::chrono::steady_clock;

  void visitEnded(const char* outcome);

  std::mutex lock_;
  double loginsStarted_ = 0;
  std::map<Refusal, double> refusals_;
  double poolLoginsSucceeded_ = 0;
  double poolLoginsFailed_ = 0;
  std::map<Restart, double> restarts_;
  double visits_ = 0;
  std::map<std::string, double> visitOutcomes_;
  std::map<const void*, Clock::time_point> waiting_;
  std::map<int, Clock::time_point> serving_;
  Histogram queueWait_;
  Histogram visitDuration_;
};

#endif  // MORVANE_DISPATCHER_METRICS_H_
