// Running a program to its end for a test.
#include "testing/ProgramRun.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>

namespace {

// Exit codes of the child when it cannot become the program.
constexpr int kCannotRename = 126;
constexpr int kCannotStart = 127;

class Pipe {
 public:
  Pipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    closeReadEnd();
    closeWriteEnd();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int readEnd() const { return ends_[0]; }
  int writeEnd() const { return ends_[1]; }
  void closeReadEnd() { closeEnd(0); }
  void closeWriteEnd() { closeEnd(1); }

 private:
  void closeEnd(int which) {
    if (ends_[which] >= 0) ::close(ends_[which]);
    ends_[which] = -1;
  }
  int ends_[2];
};

// Writing to a program that has stopped reading raises SIGPIPE. It is held back on this thread while the
// input is written, and dropped, so that the test sees the program's end instead of dying of it.
class HeldSigpipe {
 public:
  HeldSigpipe() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &before_);
  }
  ~HeldSigpipe() {
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      sigtimedwait(&pipeSignal_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  HeldSigpipe(const HeldSigpipe&) = delete;
  HeldSigpipe& operator=(const HeldSigpipe&) = delete;

 private:
  sigset_t pipeSignal_;
  sigset_t before_;
};

// Only system calls run between fork and exec: everything the child needs is made before.
[[noreturn]] void becomeProgram(const ProgramRun& run, char* const* argv, char* const* envp, int input,
                                int output, int errors) {
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  if (!run.hostName.empty() &&
      (unshare(CLONE_NEWUTS) != 0 || sethostname(run.hostName.data(), run.hostName.size()) != 0)) {
    _exit(kCannotRename);
  }
  if (run.outputReaderGone) {
    // The output's reader has gone before the first byte, as when a web server's client has left.
    int gone[2];
    if (pipe(gone) != 0) _exit(kCannotStart);
    close(gone[0]);
    dup2(gone[1], STDOUT_FILENO);
    close(gone[1]);
  }
  if (run.fileSizeLimit >= 0) {
    // A write past the limit fails as on a full disk, instead of raising SIGXFSZ.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kCannotStart);
  }
  if (envp != nullptr) {
    execvpe(argv[0], argv, envp);
  } else {
    execvp(argv[0], argv);
  }
  _exit(kCannotStart);
}

int statusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

}  // namespace

ProgramResult runProgram(const ProgramRun& run) {
  if (run.command.empty()) throw std::invalid_argument("runProgram needs a program");
  Pipe in, out, err;
  std::vector<char*> argv;
  for (const std::string& part : run.command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (run.environment) {
    for (const std::string& variable : *run.environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    becomeProgram(run, argv.data(), run.environment ? envp.data() : nullptr, in.readEnd(), out.writeEnd(),
                  run.errorIntoOutput ? out.writeEnd() : err.writeEnd());
  }
  in.closeReadEnd();
  // A blocking write of more than the pipe holds would wait for a program that waits for its output to be
  // read: the input goes in what pieces fit, between reads.
  fcntl(in.writeEnd(), F_SETFL, fcntl(in.writeEnd(), F_GETFL) | O_NONBLOCK);
  out.closeWriteEnd();
  err.closeWriteEnd();
  if (run.errorIntoOutput) err.closeReadEnd();

  HeldSigpipe heldSigpipe;
  ProgramResult result;
  std::size_t written = 0;
  bool inputOpen = true;
  auto inputDone = [&] {
    inputOpen = false;
    if (!run.keepInputOpen) in.closeWriteEnd();
  };
  if (run.input.empty()) inputDone();

  const auto deadline = std::chrono::steady_clock::now() + run.patience;
  bool late = false;
  for (;;) {
    pollfd streams[3];
    std::string* sinks[3] = {nullptr, nullptr, nullptr};
    int count = 0;
    if (inputOpen) streams[count++] = {in.writeEnd(), POLLOUT, 0};
    if (out.readEnd() >= 0) {
      sinks[count] = &result.out;
      streams[count++] = {out.readEnd(), POLLIN, 0};
    }
    if (err.readEnd() >= 0) {
      sinks[count] = &result.err;
      streams[count++] = {err.readEnd(), POLLIN, 0};
    }
    if (count == 0 || (count == 1 && inputOpen)) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    int ready = poll(streams, count, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    for (int i = 0; i < count; ++i) {
      if (streams[i].revents == 0) continue;
      if (sinks[i] == nullptr) {
        ssize_t n = ::write(streams[i].fd, run.input.data() + written, run.input.size() - written);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n <= 0 || written == run.input.size()) inputDone();
        continue;
      }
      char chunk[65536];
      ssize_t n = ::read(streams[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (sinks[i] == &result.out) {
          out.closeReadEnd();
        } else {
          err.closeReadEnd();
        }
        continue;
      }
      sinks[i]->append(chunk, static_cast<std::size_t>(n));
    }
  }
  if (late) kill(pid, SIGKILL);
  // A program that closed its output may still wait for the end of its input.
  if (!run.keepInputOpen) in.closeWriteEnd();
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (!late) result.status = statusOf(waitStatus);
  return result;
}

bool canRenameHost() {
  pid_t pid = fork();
  if (pid == 0) {
    const char name[] = "mv-probe";
    _exit(unshare(CLONE_NEWUTS) == 0 && sethostname(name, sizeof name - 1) == 0 ? 0 : 1);
  }
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
