// A child process of a test: a copy of the test program that runs a function and exits with its result.
#ifndef MORVANE_LIB_TESTS_TESTCHILD_H_
#define MORVANE_LIB_TESTS_TESTCHILD_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

// Runs body in a child process whose exit code is body's result, 99 when body throws. The child is killed and
// collected at the end unless it was waited for before, so a failing test leaves none behind.
class TestChild {
 public:
  explicit TestChild(const std::function<int()>& body) {
    pid_ = fork();
    if (pid_ == 0) {
      int code = 99;
      try {
        code = body();
      } catch (...) {
      }
      _exit(code);
    }
    if (pid_ < 0) throw std::runtime_error("fork failed");
  }
  ~TestChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  TestChild(const TestChild&) = delete;
  TestChild& operator=(const TestChild&) = delete;

  pid_t pid() const { return pid_; }
  // The exit code, 128 + the signal's number when a signal ended the child, -1 when there is none to wait
  // for.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) {
        pid_ = -1;
        return -1;
      }
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_;
};

// Runs body in a child process and waits for its exit code.
inline int runInChild(const std::function<int()>& body) { return TestChild(body).wait(); }

#endif  // MORVANE_LIB_TESTS_TESTCHILD_H_
