// Processes: the enrolled-process list, what the reaper does when a child ends, the timer of the running
// process and its termination event.
#include "lib/Process.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "lib/AutoResetEvent.h"
#include "lib/Boundary.h"
#include "lib/Exception.h"
#include "lib/Lockable.h"
#include "lib/Protocol.h"
#include "lib/Stream.h"
#include "lib/System.h"
#include "lib/platform/ChildProcess.h"
#include "lib/platform/ChildReaper.h"
#include "lib/platform/NamedEvent.h"

// What the reaper's thread shares with the Process that started a child; guarded by the registry's lock. The
// Process may be deleted while its child runs: owner is then null.
struct Process::ChildWatch {
  pid_t pid;
  Process* owner;
  bool ended;
};

struct Process::TimerState {
  AutoResetEvent expired;
  std::atomic<bool> exit{false};
  Lockable handlerLock;
  std::shared_ptr<Handler> handler;  // shared with the timer thread while it runs the handler
};

namespace {

// The enrolled-process list and the lock under which it is walked and its children are signalled, so that no
// walk meets a deleted Process and no signal reaches a process id that has been reused.
struct ProcessRegistry {
  Lockable lock;
  List<Process> enrolled;
  bool stopping = false;  // the process is ending: it starts no more children
};

ProcessRegistry& registry() {
  static ProcessRegistry* const instance = new ProcessRegistry;
  return *instance;
}

// The termination event lives until the process ends; its name goes with the process, however it ends.
std::atomic<NamedEvent*> terminationEvent{nullptr};

void removeTerminationEventName() {
  NamedEvent* event = terminationEvent.load();
  if (event != nullptr) event->removeName();
}

// A stopped child is gone within moments; a stop should neither leave before its children are gone nor hang
// on one that cannot end. A child that has not ended after the grace polls is killed.
constexpr int ChildEndPolls = 500;
constexpr int ChildGracePolls = 200;
constexpr std::chrono::milliseconds ChildEndPollInterval(10);

// The dispatcher that started the running process, 0 when none named itself.
int dispatcherOfThisProcess() {
  const char* named = std::getenv(protocol::kDispatcherIdVariable);
  if (named == nullptr) return 0;
  char* end = nullptr;
  long pid = std::strtol(named, &end, 10);
  bool valid = end != named && *end == '\0' && pid > 1 && pid <= INT_MAX && pid != getpid();
  return valid ? static_cast<int>(pid) : 0;
}

// What runs for every child that has ended; set once before the first child starts.
std::function<void(int)>& childEndAction() {
  static std::function<void(int)> action;
  return action;
}

}  // namespace

Process::Process()
    : pid_(getpid()),
      // A dispatcher that died before this process ran is its parent no longer: the id it named counts.
      parent_(dispatcherOfThisProcess() != 0 ? dispatcherOfThisProcess() : getppid()),
      startedByDispatcher_(dispatcherOfThisProcess() != 0),
      hasCommand_(false),
      stdio_(nullptr),
      timerState_(std::make_shared<TimerState>()) {
  enroll();
  try {
    timerThread_ = std::thread(runTimerHandlers, timerState_);
    timer_ = std::make_unique<ProcessTimer>([state = timerState_.get()] { state->expired.set(); });
  } catch (const std::system_error&) {
    if (timerThread_.joinable()) {
      timerState_->exit = true;
      timerState_->expired.set();
      timerThread_.join();
    }
    Lockable::Guard guard(registry().lock);
    registry().enrolled.remove(this);
    throw CannotCreateConcurrentException();
  }
}

Process::Process(const char* command, Stream* stdio)
    : pid_(0),
      hasCommand_(command != nullptr),
      command_(command),
      stdio_(stdio),
      timerState_(std::make_shared<TimerState>()) {}

Process::~Process() {
  {
    Lockable::Guard guard(registry().lock);
    registry().enrolled.remove(this);
    if (watch_) watch_->owner = nullptr;
  }
  if (timerThread_.joinable()) {
    timer_.reset();
    timerState_->exit = true;
    timerState_->expired.set();
    if (timerThread_.get_id() == std::this_thread::get_id()) {
      timerThread_.detach();  // deleted by its own handler: the thread ends when the handler returns
    } else {
      timerThread_.join();
    }
  }
}

void Process::start() {
  String program;
  if (System::isAbsolutePath(command_.text())) {
    program.append(command_);
  } else {
    program.append(*System::location()).append("sbin/").append(command_);
  }
  int inputFd = stdio_ != nullptr ? stdio_->inputFd() : -1;
  int outputFd = stdio_ != nullptr ? stdio_->outputFd() : -1;
  pid_t pid;
  std::shared_ptr<ChildWatch> watch;
  {
    // The child is started and enrolled under the lock a stop walks the list under, so that the stop meets
    // every child that was started before it, and none is started after it.
    Lockable::Guard guard(registry().lock);
    if (watch_ && !watch_->ended) throw CannotCreateConcurrentException();
    // A process that did not start must not count as running.
    if (!hasCommand_ || registry().stopping) {
      registry().enrolled.remove(this);
      throw CannotCreateConcurrentException();
    }
    pid = ChildProcess::spawn(program.text(), inputFd, outputFd);
    if (pid < 0) {
      // Says which file was tried, so that a wrong installation folder shows in the message.
      String reason("cannot run ");
      reason.append(program).append(": ").append(strerror(errno));
      registry().enrolled.remove(this);
      throw CannotCreateConcurrentException(reason.text());
    }
    watch = std::make_shared<ChildWatch>(ChildWatch{pid, this, false});
    pid_ = pid;
    watch_ = watch;
  }
  if (!ChildReaper::watch(pid, [watch] {
        boundary::guard("the child reaper", "the child is collected.", [&watch] { childEnded(*watch); });
      })) {
    // Nobody would collect the child or take it off the list: it must not run.
    String reason("cannot watch ");
    reason.append(program).append(": ").append(strerror(errno));
    ChildProcess::terminate(pid);
    ChildProcess::reap(pid);
    Lockable::Guard guard(registry().lock);
    watch->ended = true;
    registry().enrolled.remove(this);
    throw CannotCreateConcurrentException(reason.text());
  }
}

void Process::childEnded(ChildWatch& watch) {
  if (childEndAction()) childEndAction()(watch.pid);
  Lockable::Guard guard(registry().lock);
  watch.ended = true;
  if (watch.owner != nullptr) registry().enrolled.remove(watch.owner);
}

void Process::onChildEnd(std::function<void(int)> action) { childEndAction() = std::move(action); }

bool Process::hasEnded() {
  Lockable::Guard guard(registry().lock);
  return watch_ && watch_->ended;
}

void Process::stop() {
  Lockable::Guard guard(registry().lock);
  if (watch_ && !watch_->ended) ChildProcess::askToEnd(watch_->pid);
}

void Process::setTimer(int seconds, Handler* handler) {
  if (handler != nullptr) {
    Lockable::Guard guard(timerState_->handlerLock);
    timerState_->handler.reset(handler);
  }
  if (timer_) timer_->arm(seconds);
}

void Process::runTimerHandlers(std::shared_ptr<TimerState> state) {
  for (;;) {
    state->expired.wait();
    if (state->exit) return;
    std::shared_ptr<Handler> handler;
    {
      Lockable::Guard guard(state->handlerLock);
      handler = state->handler;
    }
    if (handler == nullptr) continue;
    boundary::guard("the timer handler", "the timer goes on.", [&handler] { handler->invoke(); });
  }
}

int Process::id() {
  Lockable::Guard guard(registry().lock);
  return pid_ != 0 ? pid_ : getpid();
}

void Process::enroll() {
  Lockable::Guard guard(registry().lock);
  // A child that has ended already would never be taken off again.
  if (watch_ && watch_->ended) return;
  if (registry().enrolled.find(this) == nullptr) registry().enrolled.append(this);
}

bool Process::isAlive(int pid) { return ChildProcess::exists(pid); }

bool Process::isRunning(int pid) { return ChildProcess::runs(pid); }

// An orphan is given to another parent (init, or a subreaper), so its parent id changes.
bool Process::parentHasEnded() const { return parent_ != 0 && getppid() != parent_; }

void Process::endWithDispatcher() {
  if (startedByDispatcher_) ChildProcess::endWithParent(parent_);
}

void Process::outliveDispatcher() {
  if (startedByDispatcher_) ChildProcess::outliveParent();
}

void Process::nameAsDispatcher() {
  setenv(protocol::kDispatcherIdVariable, std::to_string(getpid()).c_str(), 1);
}

List<Process>* Process::processes() {
  List<Process>& enrolled = registry().enrolled;
  return enrolled.count() > 0 ? &enrolled : nullptr;
}

bool Process::isStopping() {
  Lockable::Guard guard(registry().lock);
  return registry().stopping;
}

void Process::onTermination(Handler* handler) {
  std::unique_ptr<Handler> owned(handler);
  static std::atomic<bool> armed{false};
  if (armed.exchange(true)) return;
  String name(protocol::kTerminationEventPrefix);
  name.append(static_cast<int>(getpid()));
  std::unique_ptr<NamedEvent> event = NamedEvent::create(name.text());
  if (!event) {
    std::fprintf(stderr, "Cannot create the termination event %s: %s\n", name.text(), strerror(errno));
    return;
  }
  NamedEvent* watched = event.get();
  try {
    // The thread owns the handler; it ends the process and never returns.
    std::thread([watched, handler = std::move(owned)] {
      watched->wait();
      watched->removeName();
      {
        Lockable::Guard guard(registry().lock);
        registry().stopping = true;
        List<Process>& enrolled = registry().enrolled;
        for (bool more = enrolled.first(); more; more = enrolled.next()) enrolled.current()->stop();
      }
      for (int poll = 0; poll < ChildEndPolls; ++poll) {
        bool running = false;
        {
          Lockable::Guard guard(registry().lock);
          List<Process>& enrolled = registry().enrolled;
          for (bool more = enrolled.first(); more; more = enrolled.next()) {
            Process* child = enrolled.current();
            if (!child->watch_ || child->watch_->ended) continue;
            running = true;
            if (poll == ChildGracePolls) ChildProcess::terminate(child->watch_->pid);
          }
        }
        if (!running) break;
        std::this_thread::sleep_for(ChildEndPollInterval);
      }
      if (handler != nullptr) {
        boundary::guard("the termination handler", "the process ends.", [&handler] { handler->invoke(); });
      }
      // Not fflush(nullptr): it waits for every stream, also one that a login thread holds while it reads.
      System::flushStandardStreams();
      _exit(0);
    }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "Cannot watch the termination event %s\n", name.text());
    return;
  }
  terminationEvent.store(event.release());
  std::atexit(removeTerminationEventName);
  if (!watched->setOnTerminationSignals()) {
    std::fprintf(stderr, "Cannot handle SIGTERM and SIGINT: %s\n", strerror(errno));
  }
}
