// The service main function, starter, control handler and stopper of morvanesvc.
#include "tools/morvanesvc/ServiceWrapper.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "lib/Boundary.h"
#include "lib/Protocol.h"
#include "lib/RegistryKey.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/platform/ChildProcess.h"
#include "lib/platform/NamedEvent.h"
#include "tools/morvanesvc/TempFolder.h"

namespace {

using State = ServiceStatus::State;

// The signals through which the manager (or a terminal) asks the service to stop.
sigset_t controlSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  return signals;
}

// The product location as stored, without the "/" an administrator may have put at its end; empty when
// there is none.
std::string productLocation() {
  std::unique_ptr<String> value = RegistryKey(System::ServerProductKey).getValue("LOCATION");
  std::string location = value != nullptr ? value->text() : "";
  while (location.size() > 1 && location.back() == '/') location.pop_back();
  return location;
}

// Starts thread body detached; false when no thread can be made.
template <typename Body>
bool startDetached(Body body) {
  try {
    std::thread([body] {
      boundary::guard("a thread of the service wrapper", "the thread ends.", body);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::string describeEnd(int status) {
  if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
  return "ended with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

int ServiceWrapper::run() {
  // Blocked in every thread, the stop signals reach only the control handler's sigwait; the dispatcher
  // starts with none blocked.
  sigset_t signals = controlSignals();
  bool started =
      pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0 && startDetached([this] { handleControls(); });
  if (started && !status_.report(State::StartPending, kWaitHint)) {
    std::fprintf(stderr, "morvanesvc: cannot report to the service manager: %s\n", std::strerror(errno));
    started = false;
  }
  if (started) started = startDetached([this] { startDispatcher(); });
  if (!started) {
    status_.reportStoppedOnce();
    return 1;
  }
  // Running at once: the dispatcher's start may take its time, and its failure ends the service anyway.
  status_.report(State::Running, kWaitHint);

  waitForStartAttempt();
  int exitStatus = 1;
  pid_t dispatcher;
  {
    std::lock_guard<std::mutex> guard(lock_);
    dispatcher = dispatcher_;
  }
  if (dispatcher == 0) {
    events_.reportError("Morvane - Server failed to start", 0);
  } else if (!ChildProcess::waitForExit(dispatcher)) {
    events_.reportError("Waiting for Morvane Server failed", errno);
  } else {
    exitStatus = endOfDispatcher();
    deletePlainFiles(temp_);
  }
  status_.reportStoppedOnce();
  return exitStatus;
}

void ServiceWrapper::startDispatcher() {
  const std::string location = productLocation();
  std::string temp;
  pid_t dispatcher = 0;
  if (location.empty()) {
    events_.reportError("Morvane Failed to find Product Location ", ENOENT);
  } else {
    temp = location + "/TEMP";
    deletePlainFiles(temp);
    const std::string program = location + "/sbin/" + protocol::kDispatcherProgram;
    // The dispatcher shares the wrapper's standard input, output and error (the journal), and nothing else.
    dispatcher = ChildProcess::spawn(program.c_str(), STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO, nullptr);
    if (dispatcher < 0) {
      const int error = errno;
      std::fprintf(stderr, "morvanesvc: cannot start %s: %s\n", program.c_str(), std::strerror(error));
      events_.reportError("Morvane CreateProcess failed to start", error);
      dispatcher = 0;
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  dispatcher_ = dispatcher;
  temp_ = temp;
  startAttemptDone_ = true;
  startAttemptFinished_.notify_all();
}

void ServiceWrapper::waitForStartAttempt() {
  std::unique_lock<std::mutex> guard(lock_);
  startAttemptFinished_.wait(guard, [this] { return startAttemptDone_; });
}

void ServiceWrapper::handleControls() {
  const sigset_t signals = controlSignals();
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0) continue;
    status_.report(State::StopPending, kWaitHint);
    {
      std::lock_guard<std::mutex> guard(lock_);
      stopRequested_ = true;
    }
    if (!startDetached([this] { stopDispatcher(); })) stopDispatcher();
  }
}

void ServiceWrapper::stopDispatcher() {
  status_.report(State::StopPending, kWaitHint);
  // A stop that arrives while the dispatcher is being started waits for it, so that it is not missed.
  waitForStartAttempt();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Until it is reaped, the dispatcher's id cannot pass to another process.
    if (dispatcher_ != 0 && !dispatcherReaped_) {
      const std::string event = protocol::kTerminationEventPrefix + std::to_string(dispatcher_);
      // A dispatcher that has not made its event yet takes SIGTERM as the same request.
      if (!NamedEvent::set(event.c_str())) kill(dispatcher_, SIGTERM);
    }
  }
  status_.reportStoppedOnce();
}

int ServiceWrapper::endOfDispatcher() {
  std::lock_guard<std::mutex> guard(lock_);
  const int status = ChildProcess::reap(dispatcher_);
  dispatcherReaped_ = true;
  const bool clean = status >= 0 && ((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                                     (stopRequested_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM));
  if (!clean && status >= 0) std::fprintf(stderr, "morvanesvc: morvaned %s\n", describeEnd(status).c_str());
  return clean ? 0 : 1;
}
