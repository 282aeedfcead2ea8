// Child processes for tests.
#include "zdb/tests/TestProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace zdbtest {
namespace {

// Runs a child with its standard streams on pipes and serves them from one poll loop until both
// outputs end or the time is up. A descriptor is set to -1 once closed; the loop uses that to
// leave it out of the poll set and to see that an output has ended. Afterwards the child is killed
// if an output was still open, then reaped for its status.
void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::string mvdbPath() { return MVDB_PATH; }

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input, int timeoutSeconds) {
  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends at execv, while the copies made by dup2 stay open.
  // Without it the child would hold the write end of its own input and never see end of file.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit leaves without flushing stdio buffers copied from the
    // parent.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A write to a child that has closed its input then fails and closes inFd below, instead of
  // killing the test process.
  signal(SIGPIPE, SIG_IGN);

  ProcessResult result;
  size_t written = 0;
  int inFd = in[1], outFd = out[0], errFd = err[0];
  if (input.empty()) closeIfOpen(inFd);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (outFd >= 0 || errFd >= 0) {
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = ::write(inFd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) closeIfOpen(inFd);
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r <= 0) {
        if (fds[i].fd == outFd)
          closeIfOpen(outFd);
        else
          closeIfOpen(errFd);
        continue;
      }
      (fds[i].fd == outFd ? result.out : result.err).append(buffer, static_cast<size_t>(r));
    }
  }
  // An output still open here means that the deadline passed or poll failed.
  bool timedOut = outFd >= 0 || errFd >= 0;
  closeIfOpen(inFd);
  closeIfOpen(outFd);
  closeIfOpen(errFd);
  if (timedOut) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal keeps the exitCode of -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace zdbtest
