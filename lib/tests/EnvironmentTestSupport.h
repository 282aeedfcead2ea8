// Helpers of the environment tests: environment keys written and read back directly, and runs of the real
// tools (in an installation of the test's own, lib/tests/OwnInstallation.h).
#ifndef MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_
#define MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/RegistryKey.h"
#include "lib/tests/OwnInstallation.h"

// Stores values as the environment name of kind, directly in the registry.
inline void storeEnvironment(int kind, const char* name,
                             const std::vector<std::pair<std::string, std::string>>& values) {
  RegistryKey key(Config::environmentPath(kind, name)->text());
  for (const auto& [valueName, text] : values) key.setValue(valueName.c_str(), text.c_str());
}

// The values stored for the environment name of kind, whole and in their order: "name=value" each.
inline std::vector<std::string> storedEnvironment(int kind, const char* name) {
  SettingList values;
  RegistryKey(Config::environmentPath(kind, name)->text()).loadInto(values);
  std::vector<std::string> result;
  auto names = values.keys();
  for (names->first(); const char* entry = names->current(); names->next()) {
    result.push_back(std::string(entry) + "=" + values.get(entry)->text());
  }
  return result;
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
