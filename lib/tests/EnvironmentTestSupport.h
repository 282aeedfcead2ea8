// Helpers of the environment tests: environment keys written and read back directly, and runs of the real
// tools (in an installation of the test's own, lib/tests/OwnInstallation.h).
#ifndef MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_
#define MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_

#include <string>
#include <utility>
#include <vector>

#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/RegistryKey.h"
#include "lib/tests/OwnInstallation.h"
#include "testing/ProgramRun.h"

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

// Runs the built program tool (tools/<tool>/<tool> in the build tree) with arguments, in this process's
// environment.
inline ProgramResult runTool(const std::string& tool, const std::vector<std::string>& arguments) {
  ProgramRun run;
  run.command = {std::string(MORVANE_BUILD_DIR) + "/tools/" + tool + "/" + tool};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  return runProgram(run);
}

#endif  // MORVANE_LIB_TESTS_ENVIRONMENTTESTSUPPORT_H_
