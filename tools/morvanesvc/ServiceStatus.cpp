// Service states as systemd notifications.
#include "tools/morvanesvc/ServiceStatus.h"

#include "lib/platform/servicemanager/ServiceNotifier.h"

namespace {

// Turns a service state into lines of NAME=value for systemd and sends them while holding the lock
// that also guards the stopped flag, so reports from several threads go out one at a time. Wait
// hints are widened before they become microseconds, so a large one cannot overflow int: 4000
// gives EXTEND_TIMEOUT_USEC=4000000.
std::string moreTime(int waitHintMilliseconds) {
  return "EXTEND_TIMEOUT_USEC=" + std::to_string(static_cast<long long>(waitHintMilliseconds) * 1000) + "\n";
}

}  // namespace

std::string ServiceStatus::notification(State state, int waitHintMilliseconds) {
  switch (state) {
    case State::StartPending:
      return moreTime(waitHintMilliseconds) + "STATUS=Morvane Server is starting";
    case State::Running:
      return "READY=1\nSTATUS=Morvane Server is running";
    case State::StopPending:
      return "STOPPING=1\n" + moreTime(waitHintMilliseconds) + "STATUS=Morvane Server is stopping";
    case State::Stopped:
      break;
  }
  return "STATUS=Morvane Server has stopped";
}

bool ServiceStatus::report(State state, int waitHintMilliseconds) {
  std::lock_guard<std::mutex> guard(lock_);
  // Set before sending, so reportStoppedOnce stays silent even when this report fails.
  if (state == State::Stopped) stoppedReported_ = true;
  return ServiceNotifier::notify(notification(state, waitHintMilliseconds));
}

void ServiceStatus::reportStoppedOnce() {
  std::lock_guard<std::mutex> guard(lock_);
  if (stoppedReported_) return;
  stoppedReported_ = true;
  ServiceNotifier::notify(notification(State::Stopped, 0));
}
