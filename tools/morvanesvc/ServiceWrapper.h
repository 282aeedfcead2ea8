// The service "Morvane" on the service manager: the wrapper clears the folder of temporary files, starts the
// dispatcher morvaned from the installation's "sbin" and stays as long as it runs; asked to stop, it sets
// the dispatcher's termination event, on which the dispatcher ends its connection servers and itself. Once
// the dispatcher has ended, the wrapper clears the folder again: a stopped service leaves no page copies.
//
// Four kinds of thread: the service main function (run), which reports the start and waits for the
// dispatcher; the starter, which starts it; the control handler, which takes the manager's stop control
// (SIGTERM, and SIGINT when run in a terminal); and a stopper per stop control.
#ifndef MORVANE_TOOLS_MORVANESVC_SERVICEWRAPPER_H_
#define MORVANE_TOOLS_MORVANESVC_SERVICEWRAPPER_H_

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "tools/morvanesvc/ServiceStatus.h"
#include "tools/morvanesvc/WrapperEvents.h"

class ServiceWrapper {
 public:
  // Milliseconds the manager is asked to wait while the service starts or stops.
  static constexpr int kWaitHint = 4000;

  ServiceWrapper() = default;
  ServiceWrapper(const ServiceWrapper&) = delete;
  ServiceWrapper& operator=(const ServiceWrapper&) = delete;

  // The service main function; returns once the dispatcher has ended, or could not be started, with the
  // wrapper's exit status: 0 when the dispatcher ended cleanly (it was stopped, or ended with status 0),
  // 1 when it failed, was killed, or never ran, so that the manager records the service as failed. The
  // threads it started may still run: the caller ends the process at once.
  int run();

 private:
  // The starter thread: clears TEMP and starts the dispatcher, or writes why it cannot.
  void startDispatcher();
  // The control handler's thread: takes each stop control and starts a stopper for it.
  [[noreturn]] void handleControls();
  // A stopper: has the dispatcher stop and reports the service stopped, without waiting for the dispatcher.
  void stopDispatcher();
  void waitForStartAttempt();
  // Collects the ended dispatcher; the wrapper's exit status for how it ended.
  int endOfDispatcher();

  ServiceStatus status_;
  WrapperEvents events_;

  std::mutex lock_;  // guards what follows
  std::condition_variable startAttemptFinished_;
  bool startAttemptDone_ = false;
  pid_t dispatcher_ = 0;           // 0 until it has been started
  std::string temp_;               // the installation's TEMP, once the starter has found it
  bool dispatcherReaped_ = false;  // after this, its id may belong to another process
  bool stopRequested_ = false;
};

#endif  // MORVANE_TOOLS_MORVANESVC_SERVICEWRAPPER_H_
