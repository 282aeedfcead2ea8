// Processes: the running process itself (its one-shot timer, its termination event) and the child processes
// it starts, which it can count, watch and stop. Enrolled children stay on the enrolled-process list until
// they end; one reaper thread for all children takes each off and collects it.
#ifndef MORVANE_LIB_PROCESS_H_
#define MORVANE_LIB_PROCESS_H_

#include <functional>
#include <memory>
#include <thread>

#include "lib/Concurrent.h"
#include "lib/Handler.h"
#include "lib/List.h"
#include "lib/ProcessTimer.h"
#include "lib/String.h"

class Stream;

class Process : public Concurrent {
 public:
  // The object that stands for the running process: enrolls itself and starts its timer threads. A program
  // makes at most one. Throws CannotCreateConcurrentException when a thread cannot be started.
  Process();
  // A child to be started later, running command with stdio's channel as its standard input and output. It
  // keeps its own copy of command; stdio stays its caller's and need only live until start() returns.
  Process(const char* command, Stream* stdio);
  // Takes the object off the enrolled-process list; a child that is running goes on running.
  ~Process() override;

  // Starts the child: command when it is an absolute path, else that name in the folder "sbin" of the
  // installation. Its standard input and output are stdio's descriptors (none: /dev/null), its standard error
  // is /dev/null, and it inherits no other descriptor. Throws CannotCreateConcurrentException when the child
  // cannot be started or watched (no descriptor or thread left for the reaper) or there is no command
  // (nothing is left running then, and the object leaves the enrolled-process list), or when the child this
  // object started before is still running.
  void start() override;
  // Asks the child to end (SIGTERM), unless it has ended already, so that it removes what it made. Does
  // nothing for the object of the running process.
  void stop() override;
  // Takes handler (when not null, deleting the one before), cancels a pending timer and, when seconds is at
  // least 1, arms a new one. Only the object of the running process counts time: its handler then runs on its
  // timer thread.
  void setTimer(int seconds, Handler* handler) override;
  // Whether the child this object started last has ended; it has left the enrolled-process list then.
  bool hasEnded();
  // The process id; the running process's id while no child has been started.
  int id() override;
  // Appends the object to the enrolled-process list (once).
  void enroll() override;

  // Whether a process with id pid exists.
  static bool isAlive(int pid);
  // Whether a process with id pid exists and has not ended (one ended and not yet collected does not count).
  static bool isRunning(int pid);
  // For the object of the running process: whether the process that started it (the dispatcher that named
  // itself, when one did) has ended since.
  bool parentHasEnded() const;
  // For the object of the running process started by a dispatcher: the process ends (SIGTERM) when that
  // dispatcher ends, however it ends, and at once when it has ended already. Does nothing for a process
  // that no dispatcher started.
  void endWithDispatcher();
  // Lifts endWithDispatcher.
  void outliveDispatcher();
  // For a dispatcher, before it starts a child or a thread: names it to the children it will start.
  static void nameAsDispatcher();
  // The enrolled-process list, or null when it is empty.
  static List<Process>* processes();
  // Arms the termination event "Morvane_" + the process id: when it is set (or SIGTERM or SIGINT arrives),
  // every enrolled child is stopped, and killed when it has not ended within a grace period, handler is
  // invoked and the process exits with status 0. Only the first call does anything; the object of a later
  // call is deleted.
  static void onTermination(Handler* handler);
  // Whether the termination event has been set: the process is ending and starts no more children.
  static bool isStopping();
  // action runs with the id of every child that has ended, on the reaper's thread and before the child is
  // collected, so that its id is not anybody else's yet. Set once, before the first child starts.
  static void onChildEnd(std::function<void(int)> action);

 private:
  struct ChildWatch;
  struct TimerState;

  // Runs on the reaper's thread when the child has ended, before it is collected.
  static void childEnded(ChildWatch& watch);
  static void runTimerHandlers(std::shared_ptr<TimerState> state);

  int pid_;
  int parent_ = 0;  // the parent of the running process, for its object
  bool startedByDispatcher_ = false;
  const bool hasCommand_;
  String command_;
  Stream* stdio_;
  std::shared_ptr<ChildWatch> watch_;  // shared with the reaper while the last child started runs

  // The handler and what wakes the timer thread: shared with that thread, which may outlive the object when
  // its own handler deletes it.
  std::shared_ptr<TimerState> timerState_;
  // Only in the object of the running process.
  std::thread timerThread_;
  std::unique_ptr<ProcessTimer> timer_;
};

#endif  // MORVANE_LIB_PROCESS_H_
