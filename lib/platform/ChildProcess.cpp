// Child processes on posix_spawn and waitid.
#include "lib/platform/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

// Starts a child in three steps: the caller's descriptors are copied out of the way, the child's
// descriptor moves and signal settings are gathered in one setup object, and posix_spawn carries
// them out. Both helper objects clean up in their destructors, so every early return releases what
// was made so far. The remaining functions take only a process id and keep no state. waitForExit()
// leaves the ended child in place and reap() collects it, so they are called in that order.
extern char** environ;

namespace {

// A copy of fd above the standard descriptors, closed on exec, so that moving the copies onto 0 and 1 in the
// child works whichever descriptors the caller passes (0 and 1 swapped, both the same, ...). -1 stays -1.
class HighCopy {
 public:
  // With input 1 and output 0, moving them directly would overwrite 0 before it is read; copies
  // at, say, 5 and 6 keep both sources intact. failed_ tells a copy that failed from a -1 that was
  // passed in, and reads fd_, so fd_ must stay declared first.
  explicit HighCopy(int fd) : fd_(fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 3)), failed_(fd >= 0 && fd_ < 0) {}
  HighCopy(const HighCopy&) = delete;
  HighCopy& operator=(const HighCopy&) = delete;
  ~HighCopy() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  bool failed() const { return failed_; }

 private:
  const int fd_;
  const bool failed_;
};

// The file actions run in the child in the order they were added.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  // Each returns 0 or an error number.
  int standardDescriptor(int target, int source, int nullMode) {
    if (source < 0) return posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", nullMode, 0);
    return posix_spawn_file_actions_adddup2(&actions_, source, target);
  }
  // Must be added after the three standard descriptors, because it also closes the copies they are
  // made from.
  int closeTheRest() { return posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1); }
  // Ignored signals and the blocked mask both survive an exec, so each is reset.
  int defaultSignals() {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    int error = posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    // Without these flags posix_spawn ignores the two sets stored above.
    if (error == 0)
      error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    return error;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

}  // namespace

pid_t ChildProcess::spawn(const char* program, int inputFd, int outputFd, char* const* environment) {
  return spawn(program, inputFd, outputFd, -1, environment);
}

pid_t ChildProcess::spawn(const char* program, int inputFd, int outputFd, int errorFd,
                          char* const* environment) {
  if (program == nullptr || *program == '\0') {
    errno = ENOENT;
    return -1;
  }
  HighCopy input(inputFd);
  HighCopy output(outputFd);
  HighCopy errors(errorFd);
  if (input.failed() || output.failed() || errors.failed()) return -1;

  SpawnSetup setup;
  int error = setup.standardDescriptor(STDIN_FILENO, input.fd(), O_RDONLY);
  if (error == 0) error = setup.standardDescriptor(STDOUT_FILENO, output.fd(), O_WRONLY);
  if (error == 0) error = setup.standardDescriptor(STDERR_FILENO, errors.fd(), O_WRONLY);
  if (error == 0) error = setup.closeTheRest();
  if (error == 0) error = setup.defaultSignals();
  // The posix_spawn family returns its error number, so it is put into errno for the caller.
  if (error != 0) {
    errno = error;
    return -1;
  }

  char* const arguments[] = {const_cast<char*>(program), nullptr};
  pid_t pid = -1;
  // A program that cannot be run is reported here: the C library collects the child that failed to run it.
  error = posix_spawn(&pid, program, setup.actions(), setup.attributes(), arguments,
                      environment != nullptr ? environment : environ);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

bool ChildProcess::waitForExit(pid_t pid) {
  if (pid <= 0) return false;
  siginfo_t info;
  while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

int ChildProcess::reap(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // The raw status, to be read with WIFEXITED and its kin: exit code 1 arrives as 256.
  return status;
}

void ChildProcess::endWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Asked after the request: a parent that ends from here on sends the signal, one that ended before is
  // no longer the parent.
  if (getppid() != parent) raise(SIGTERM);
}

void ChildProcess::outliveParent() { prctl(PR_SET_PDEATHSIG, 0); }

bool ChildProcess::terminate(pid_t pid) { return pid > 0 && kill(pid, SIGKILL) == 0; }

bool ChildProcess::askToEnd(pid_t pid) { return pid > 0 && kill(pid, SIGTERM) == 0; }

// Signal 0 delivers nothing and only checks; EPERM means the process exists but may not be
// signalled.
bool ChildProcess::exists(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

bool ChildProcess::runs(pid_t pid) {
  if (!exists(pid)) return false;
  // /proc/PID/stat: the id, the program's name in parentheses (which may itself hold any character), then
  // the state letter.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The last parenthesis ends the name: in "42 (a) b) S" it is at 8, and the state at 10.
  std::size_t close = text.rfind(')');
  // If the state cannot be read, the answer of exists() stands.
  if (close == std::string::npos || close + 2 >= text.size()) return true;
  return text[close + 2] != 'Z' && text[close + 2] != 'X';
}
