// A child process of a test: a copy of the test program that runs a function and exits with its result;
// waiting for a child within a time limit, whether a process still runs, the children of a process, and how
// much it has read.
#ifndef MORVANE_TESTING_TESTCHILD_H_
#define MORVANE_TESTING_TESTCHILD_H_

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestFiles.h"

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

// Waits at most patience for the child pid to end and collects it. The exit code, 128 + the signal's number
// when a signal ended it, -1 when there is none to wait for or it did not end in time (it is killed then).
inline int waitWithin(pid_t pid, std::chrono::milliseconds patience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether a process with that id exists and has not ended. The state follows the command's name in
// parentheses; Z is an ended process that nobody has collected yet.
inline bool isRunning(pid_t pid) {
  std::string status = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = status.rfind(')');
  return !status.empty() && close != std::string::npos && status.compare(close + 2, 1, "Z") != 0;
}

// The bytes process pid has read through read(2) and its kin so far (/proc/PID/io's rchar, which counts
// reads the page cache serves too); -1 when unknown.
inline long long bytesRead(const std::string& pid) {
  std::ifstream io("/proc/" + pid + "/io");
  std::string name;
  long long value = -1;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  return -1;
}

// The process ids of the children of pid, from every one of its threads.
inline std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::istringstream ids(readWholeFile(task.path().string() + "/children"));
    for (pid_t child; ids >> child;) children.push_back(child);
  }
  return children;
}

#endif  // MORVANE_TESTING_TESTCHILD_H_
