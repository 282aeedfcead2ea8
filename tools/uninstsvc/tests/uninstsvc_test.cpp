// The uninstaller through mvuninstall, as package scripts run it, against a stand-in for systemd's manager
// on a private system bus (systemd is not this machine's init): what it prints, byte for byte, what it asks
// the manager, and its exit status; and the library's exports and error texts.
#include "tools/uninstsvc/uninstsvc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "tools/uninstsvc/ErrorText.h"
#include "tools/uninstsvc/tests/BackgroundProgram.h"

namespace {

const std::string kBuild = std::string(MORVANE_BUILD_DIR) + "/tools/uninstsvc";
const std::string kUninstall = kBuild + "/sbin/mvuninstall";

// mvuninstall as a package script runs it, with the test's environment.
ProgramResult runUninstall() {
  ProgramRun run;
  run.command = {kUninstall};
  return runProgram(run);
}

// A dbus-daemon of the test's own, listening in folder; the test and what it starts take it as the system
// bus.
class PrivateSystemBus {
 public:
  // The members are initialized in the order of their declaration, and each needs the one before:
  // the configuration file must exist before the daemon reads it, and the address is the line that
  // --print-address=1 puts on the daemon's standard output. With --nofork the daemon stays the
  // process that was started, so ending daemon_ ends the bus.
  explicit PrivateSystemBus(const TempDir& folder)
      : config_(writeWholeFile(folder.file("bus.conf"), configuration(folder.file("bus")))),
        daemon_({"/usr/bin/dbus-daemon", "--config-file=" + config_, "--nofork", "--print-address=1"},
                folder.file("bus.errors")),
        address_(daemon_.firstLine()),
        systemBus_("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str()) {}

  const std::string& address() const { return address_; }

 private:
  // The configuration of the stand-in's bus, shared with the package test, with the socket filled in.
  static std::string configuration(const std::string& socket) {
    std::string text =
        readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/tools/uninstsvc/tests/standin-bus.conf.in");
    const std::string placeholder = "@SOCKET@";
    // Replaces every occurrence, searching from the start each time; this ends because the
    // socket's path does not itself contain the placeholder.
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
      text.replace(at, placeholder.size(), socket);
    return text;
  }

  std::string config_;
  BackgroundProgram daemon_;
  std::string address_;
  ScopedEnv systemBus_;
};

struct Scenario {
  const char* name;
  std::string output;
  int status;
  std::vector<std::string> calls;
};

const std::vector<std::string> kRemoval = {"DisableUnitFiles morvane.service persistent", "Reload"};

// removed stands for a removal that went through. The refused case passes false and lists
// DisableUnitFiles itself, because no Reload follows a denied disabling.
std::vector<std::string> calls(std::vector<std::string> asked, bool removed) {
  if (removed) asked.insert(asked.end(), kRemoval.begin(), kRemoval.end());
  return asked;
}

// How the record begins when the unit file exists; the missing case reads "not-found" instead and
// ends there.
const std::vector<std::string> kFound = {"LoadUnit morvane.service", "Get LoadState loaded"};

// Puts first in front of then. For the stopped case, calls(after(kFound, {"Get ActiveState
// inactive"}), true) gives five lines: LoadUnit, LoadState, ActiveState, DisableUnitFiles, Reload.
std::vector<std::string> after(const std::vector<std::string>& first, std::vector<std::string> then) {
  then.insert(then.begin(), first.begin(), first.end());
  return then;
}

// A line end at the very end adds no empty element, and an empty text gives an empty list.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

class UninstallScenarioTest : public ::testing::TestWithParam<Scenario> {
 protected:
  TempDir folder;
};

TEST_P(UninstallScenarioTest, PrintsAndAsksWhatTheServiceStateCallsFor) {
  PrivateSystemBus bus(folder);
  // The address is empty when the daemon printed none in time; stopping here keeps the later steps
  // from failing for a less clear reason.
  ASSERT_EQ(bus.address().rfind("unix:", 0), 0u) << bus.address();
  BackgroundProgram manager({kBuild + "/tests/systemd_standin", GetParam().name, folder.file("calls")});
  ASSERT_EQ(manager.firstLine(), "ready");

  ProgramResult result = runUninstall();
  EXPECT_EQ(result.out, GetParam().output);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(lines(readWholeFile(folder.file("calls"))), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UninstallScenarioTest,
    ::testing::Values(
        Scenario{
            "running",
            "Stopping Morvane Server.\nMorvane Server stopped.\nMorvane Server removed from service list.\n",
            0,
            calls(after(kFound, {"Get ActiveState active", "StopUnit morvane.service replace",
                                 "Get ActiveState inactive"}),
                  true)},
        Scenario{"slow",
                 "Stopping Morvane Server...\nMorvane Server stopped.\nMorvane Server removed from service "
                 "list.\n",
                 0,
                 calls(after(kFound, {"Get ActiveState active", "StopUnit morvane.service replace",
                                      "Get ActiveState deactivating", "Get ActiveState deactivating",
                                      "Get ActiveState inactive"}),
                       true)},
        Scenario{"stuck",
                 "Stopping Morvane Server.\nMorvane Server failed to stop.\n"
                 "Morvane Server removed from service list.\n",
                 0,
                 calls(after(kFound, {"Get ActiveState active", "StopUnit morvane.service replace",
                                      "Get ActiveState active"}),
                       true)},
        Scenario{"stopped", "Morvane Server removed from service list.\n", 0,
                 calls(after(kFound, {"Get ActiveState inactive"}), true)},
        Scenario{"missing",
                 "OpenService failed - Unit morvane.service could not be found. (0x2)\n",
                 0,
                 {"LoadUnit morvane.service", "Get LoadState not-found"}},
        Scenario{
            "refused",
            "Stopping Morvane Server.\nMorvane Server stopped.\nDeleteService failed - Access denied (0xd)\n",
            1,
            calls(after(kFound, {"Get ActiveState active", "StopUnit morvane.service replace",
                                 "Get ActiveState inactive", "DisableUnitFiles morvane.service persistent"}),
                  false)}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

TEST(UninstallTest, WithoutASystemBusItSaysSoAndSucceeds) {
  TempDir folder;
  // Nothing creates this socket in the fresh folder, so connecting fails with ENOENT, which is the
  // 0x2 in the expected text.
  ScopedEnv noBus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.file("none")).c_str());
  ProgramResult result = runUninstall();
  EXPECT_EQ(result.out, "OpenSCManager failed - No such file or directory (0x2)\n");
  EXPECT_EQ(result.status, 0);
}

TEST(UninstallTest, TheLibraryExportsTheTwoFunctionsWithCLinkage) {
  std::unique_ptr<void, int (*)(void*)> library(dlopen((kBuild + "/lib/libuninstsvc.so").c_str(), RTLD_NOW),
                                                &dlclose);
  ASSERT_NE(library, nullptr) << dlerror();
  auto uninitialize = reinterpret_cast<UninstFunction>(dlsym(library.get(), "UninstUnInitialize"));
  ASSERT_NE(uninitialize, nullptr);
  // The arguments are ignored, so a negative number and the largest 32-bit one must make no
  // difference.
  EXPECT_EQ(uninitialize(1, -1, 0x7fffffff), 0);
  EXPECT_NE(dlsym(library.get(), "UninstInitialize"), nullptr);
  // Nothing of what the library is built from leaks out beside them.
  EXPECT_EQ(dlsym(library.get(), "_ZN17ServiceManagerBus7connectEP19ServiceManagerError"), nullptr);
}

TEST(UninstallTest, AnErrorTextTooLongForItsLineIsLeftOut) {
  struct Case {
    std::size_t length;
    int code;
    std::string expected;
  };
  const std::string longest(242, 'x');
  // 242 characters is the longest text kept. With " (0x2a)" it makes 249, and 243 characters with
  // " (0x2)" would make 249 too but must give nothing, so the length of the finished line alone
  // does not decide. An empty text gives nothing either, not a bare code.
  for (const Case& c : {Case{13, 13, "Access denied (0xd)"}, Case{242, 0x2a, longest + " (0x2a)"},
                        Case{243, 2, ""}, Case{0, 2, ""}}) {
    ServiceManagerError error;
    error.code = c.code;
    error.text = c.length == 13 ? "Access denied" : std::string(c.length, 'x');
    EXPECT_EQ(errorText(error), c.expected) << c.length;
  }
}

}  // namespace
