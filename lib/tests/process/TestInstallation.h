// What the process tests share: an installation of their own below a short temporary folder, whose sbin holds
// the child program under the names of its modes, and what the tests look for in the processes they start.
#ifndef MORVANE_LIB_TESTS_PROCESS_TESTINSTALLATION_H_
#define MORVANE_LIB_TESTS_PROCESS_TESTINSTALLATION_H_

#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "testing/TestFiles.h"
#include "testing/TestPatience.h"

inline std::string helperProgram() {
  return std::string(MORVANE_BUILD_DIR) + "/lib/tests/process/process_helper";
}

class TestInstallation {
 public:
  TestInstallation() {
    char folder[] = "/tmp/mvpXXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    root_ = folder;
    mkdir((root_ + "/sbin").c_str(), 0755);
    mkdir((root_ + "/registry").c_str(), 0755);
    for (const char* mode :
         {"mvtest-echo", "mvtest-report", "mvtest-sleep", "mvtest-stubborn", "mvtest-dispatcher"}) {
      if (symlink(helperProgram().c_str(), program(mode).c_str()) != 0) std::abort();
    }
    // Nothing of the machine's own installation may be used.
    registry_.emplace("MORVANE_REGISTRY", (root_ + "/registry").c_str());
    eventLog_.emplace("MORVANE_EVENTLOG", (root_ + "/eventlog").c_str());
  }
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;
  ~TestInstallation() {
    nftw(
        root_.c_str(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }

  // The folder, without a final "/".
  const std::string& root() const { return root_; }
  std::string program(const char* mode) const { return root_ + "/sbin/" + mode; }

 private:
  std::string root_;
  std::optional<ScopedEnv> registry_;
  std::optional<ScopedEnv> eventLog_;
};

// Whether this process has a child that has ended and not been collected.
inline bool hasZombieChild() {
  DIR* proc = opendir("/proc");
  bool found = false;
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: comm may hold blanks, so read after its closing parenthesis.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    int parent = 0;
    rest >> state >> parent;
    if (parent == getpid() && state == 'Z') found = true;
  }
  closedir(proc);
  return found;
}

// Everything readable from fd until the end of input.
inline std::string readAll(int fd) {
  std::string text;
  char buffer[1024];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

#endif  // MORVANE_LIB_TESTS_PROCESS_TESTINSTALLATION_H_
