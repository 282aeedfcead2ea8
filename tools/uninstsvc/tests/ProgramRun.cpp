// Running programs for the uninstaller's tests.
#include "tools/uninstsvc/tests/ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "lib/tests/TestChild.h"
#include "lib/tests/TestConnection.h"
#include "lib/tests/TestPatience.h"

namespace {

// Starts arguments[0] with its standard output and error on the write ends given (-1: the test's own).
pid_t start(const std::vector<std::string>& arguments, int output, int errors) {
  std::vector<char*> argv;
  // execv wants pointers to non-const text, ended by a null pointer; the strings stay owned by
  // arguments, which outlives the call.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(input, STDIN_FILENO);
    if (output >= 0) dup2(output, STDOUT_FILENO);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit ends the child without running the test process's exit
    // handlers.
    _exit(127);
  }
  close(input);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// Owns both ends of a pipe; -1 marks an end already closed or handed on, which the destructor then
// skips.
struct Pipe {
  Pipe() {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  void closeWriteEnd() {
    close(fds[1]);
    fds[1] = -1;
  }
  int fds[2];
};

}  // namespace

ProgramResult runProgram(const std::vector<std::string>& arguments) {
  Pipe output;
  Pipe errors;
  pid_t pid = start(arguments, output.fds[1], errors.fds[1]);
  // The parent's write ends must go before reading: while one is open, readToEnd() would not see
  // the end of the output.
  output.closeWriteEnd();
  errors.closeWriteEnd();
  ProgramResult result;
  // Standard error is read aside, so that a program that fills it cannot stall on it.
  std::thread errorReader([&] { result.errors = TimedReader(errors.fds[0]).readToEnd(); });
  result.output = TimedReader(output.fds[0]).readToEnd();
  // The thread writes into result and reads from errors, so it must finish before either is used
  // further or goes away.
  errorReader.join();
  // The status is collected last, after both streams have been read, so a program with much output
  // is not waited for while it blocks on a full pipe.
  result.status = waitWithin(pid, std::chrono::milliseconds(kPeerPatienceMilliseconds));
  return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments,
                                     const std::string& errorFile) {
  Pipe output;
  const int errors =
      errorFile.empty() ? -1 : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = start(arguments, output.fds[1], errors);
  if (errors >= 0) close(errors);
  output_ = output.fds[0];
  // The read end now belongs to output_, so the Pipe must not close it on leaving; its write end
  // is still closed there.
  output.fds[0] = -1;
}

BackgroundProgram::~BackgroundProgram() {
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  close(output_);
}

std::string BackgroundProgram::firstLine() {
  std::string line = TimedReader(output_).readUntil("\n");
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}
