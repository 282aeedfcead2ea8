// The installation of a build with cmake's own install step.
#include "testing/BuildInstall.h"

#include <chrono>

ProgramResult installBuild(const BuildInstall& install) {
  ProgramRun run;
  run.command = {MORVANE_CMAKE_COMMAND, "--install",
                 install.buildDir.empty() ? std::string(MORVANE_BUILD_DIR) : install.buildDir, "--prefix",
                 install.prefix};
  if (!install.component.empty()) {
    run.command.push_back("--component");
    run.command.push_back(install.component);
  }
  run.errorIntoOutput = true;
  // Copying every program and page takes longer than a peer's answer on a loaded machine.
  run.patience = std::chrono::minutes(2);
  return runProgram(run);
}
