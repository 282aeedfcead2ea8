// Helpers of the stream tests: an installation of the test's own (registry and product location under a short
// folder in /tmp, so that pipe socket paths stay short), files, child processes and descriptor checks.
#ifndef MORVANE_LIB_TESTS_STREAMTESTSUPPORT_H_
#define MORVANE_LIB_TESTS_STREAMTESTSUPPORT_H_

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "lib/RegistryKey.h"
#include "lib/System.h"

// A fresh folder with its own registry ($MORVANE_REGISTRY) and product location P (the product key's
// "LOCATION"), both put back and removed at the end.
class StreamInstallation {
 public:
  StreamInstallation() {
    char pattern[] = "/tmp/mvsXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    if (const char* old = std::getenv("MORVANE_REGISTRY")) oldRegistry_ = old;
    setenv("MORVANE_REGISTRY", (root_ + "/reg").c_str(), 1);
    std::filesystem::create_directories(root_ + "/P/lib");
    RegistryKey(System::productKey()).setValue("LOCATION", (root_ + "/P").c_str());
  }
  ~StreamInstallation() {
    if (oldRegistry_) {
      setenv("MORVANE_REGISTRY", oldRegistry_->c_str(), 1);
    } else {
      unsetenv("MORVANE_REGISTRY");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  StreamInstallation(const StreamInstallation&) = delete;
  StreamInstallation& operator=(const StreamInstallation&) = delete;

  const std::string& root() const { return root_; }
  // The product location, ending in "/".
  std::string location() const { return root_ + "/P/"; }
  // A path inside the test's own folder (outside the installation).
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // Writes the installation's services file.
  void writeServices(const std::string& content) const { writeFile(location() + "lib/services", content); }

  static void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

 private:
  std::string root_;
  std::optional<std::string> oldRegistry_;
};

// A child process (a copy of this one) running body; its exit code is body's result, 99 when body throws.
// The child is killed and reaped at the end unless waited for before.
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

// The sanitizers check types with the help of descriptors of their own (a pipe per check), which a full
// descriptor table denies them; the tests that fill it run in the ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

inline bool isCloseOnExec(int descriptor) {
  int flags = fcntl(descriptor, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

inline bool isOpenDescriptor(int descriptor) { return fcntl(descriptor, F_GETFD) >= 0; }

#endif  // MORVANE_LIB_TESTS_STREAMTESTSUPPORT_H_
