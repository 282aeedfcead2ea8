// Programs beside the uninstaller's tests.
#include "tools/uninstsvc/tests/BackgroundProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "testing/TestConnection.h"

// Starts a program on a pipe and leaves it running, so that firstLine() can wait for its ready
// line and the destructor can end it. The object owns the process and the pipe's read end from
// construction to destruction.
BackgroundProgram::BackgroundProgram(const std::vector<std::string>& arguments,
                                     const std::string& errorFile) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int output[2];
  // The pipe ends close on exec, but the copies dup2 makes do not, so the program keeps only its
  // standard streams.
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int errors =
      errorFile.empty() ? -1 : open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(input, STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    if (errors >= 0) dup2(errors, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(input);
  if (errors >= 0) close(errors);
  // With the parent's write end closed, the reader sees the end of output once no other process
  // holds one.
  close(output[1]);
  output_ = output[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

BackgroundProgram::~BackgroundProgram() {
  kill(pid_, SIGKILL);
  // Collecting the killed process keeps it from staying behind as a zombie.
  waitpid(pid_, nullptr, 0);
  close(output_);
}

std::string BackgroundProgram::firstLine() {
  std::string line = TimedReader(output_).readUntil("\n");
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}
