// The state that the service wrapper reports to the service manager. On this platform the manager is
// systemd and a report is a notification: a start or a stop in progress asks for more time with its wait
// hint, "READY=1" says the service runs, "STOPPING=1" that it is going; the stop itself is the end of the
// wrapper's process, which the manager sees, and its report only says so in the service's status line.
#ifndef MORVANE_TOOLS_MORVANESVC_SERVICESTATUS_H_
#define MORVANE_TOOLS_MORVANESVC_SERVICESTATUS_H_

#include <mutex>
#include <string>

class ServiceStatus {
 public:
  enum class State { StartPending, Running, StopPending, Stopped };

  // Reports state; waitHintMilliseconds is how much longer the manager should wait for the next report of a
  // start or a stop in progress (ignored for the other states). False, with errno set, when the report
  // cannot be sent.
  bool report(State state, int waitHintMilliseconds);
  // Reports Stopped unless that was reported before, from whichever thread.
  void reportStoppedOnce();

 private:
  // The notification that reports state.
  static std::string notification(State state, int waitHintMilliseconds);

  std::mutex lock_;
  bool stoppedReported_ = false;
};

#endif  // MORVANE_TOOLS_MORVANESVC_SERVICESTATUS_H_
