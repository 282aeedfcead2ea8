// Helpers of the environment tests: an installation of the test's own (registry, product location and its lib
// folder in a fresh folder under /tmp), environment keys written directly, and runs of the real tools.
#ifndef MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_
#define MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "lib/System.h"

// A fresh folder with its own registry ($MORVANE_REGISTRY) and product location P (named by the product key's
// "LOCATION"), put back and removed at the end.
class TestInstallation {
 public:
  TestInstallation() {
    char pattern[] = "/tmp/mvenvXXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    if (const char* old = std::getenv("MORVANE_REGISTRY")) oldRegistry_ = old;
    setenv("MORVANE_REGISTRY", (root_ + "/registry").c_str(), 1);
    std::filesystem::create_directories(root_ + "/P/lib");
    RegistryKey(System::productKey()).setValue("LOCATION", (root_ + "/P").c_str());
  }
  ~TestInstallation() {
    if (oldRegistry_) {
      setenv("MORVANE_REGISTRY", oldRegistry_->c_str(), 1);
    } else {
      unsetenv("MORVANE_REGISTRY");
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  // A path inside the test's folder.
  std::string path(const std::string& name) const { return root_ + "/" + name; }
  // The product location's lib folder, where server.env lives.
  std::string libPath(const std::string& name) const { return root_ + "/P/lib/" + name; }

  // Writes content to path (inside the test's folder or anywhere) and returns path.
  static std::string writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
  }

  // Stores values as the environment name of kind, directly in the registry.
  static void storeEnvironment(int kind, const char* name,
                               const std::vector<std::pair<std::string, std::string>>& values) {
    RegistryKey key(Config::environmentPath(kind, name)->text());
    for (const auto& [valueName, text] : values) key.setValue(valueName.c_str(), text.c_str());
  }

 private:
  std::string root_;
  std::optional<std::string> oldRegistry_;
};

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// What a run of a tool gave: its exit status (128 + the signal's number when a signal ended it) and what it
// wrote to standard output and standard error.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the built program tool (tools/<tool>/<tool> in the build tree) with arguments, in this process's
// environment, its output captured in files below scratch.
inline ToolRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                       const std::string& scratch) {
  std::string program = std::string(MORVANE_BUILD_DIR) + "/tools/" + tool + "/" + tool;
  std::string outPath = scratch + "/tool.out";
  std::string errPath = scratch + "/tool.err";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(97);
    execv(program.c_str(), argv.data());
    _exit(98);
  }
  int status = 0;
  int waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  ToolRun run;
  run.status = waited < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readWholeFile(outPath);
  run.err = readWholeFile(errPath);
  return run;
}

#endif  // MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_
