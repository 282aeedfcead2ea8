// The installation of a build into a folder of a test's own, as an administrator makes one with
// "cmake --install": every test that needs the installed layout (P/sbin, P/cgi-bin, P/lib, ...) makes it
// here.
#ifndef MORVANE_TESTING_BUILDINSTALL_H_
#define MORVANE_TESTING_BUILDINSTALL_H_

#include <string>

#include "testing/ProgramRun.h"

struct BuildInstall {
  // The folder to install into (P); made when missing.
  std::string prefix{};
  // The build tree to install; empty for the build under test.
  std::string buildDir{};
  // Only this install component (as "frontend"); empty for all of them.
  std::string component{};
};

// Runs the installation; the result has cmake's standard error in its output, for a failure's message.
ProgramResult installBuild(const BuildInstall& install);

#endif  // MORVANE_TESTING_BUILDINSTALL_H_
