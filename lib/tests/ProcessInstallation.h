// The part that the installations of the tests that run servers and front ends as processes share: a fresh
// folder under /tmp with its own registry ($MORVANE_REGISTRY) and event log ($MORVANE_EVENTLOG), both of
// which the programs a test starts inherit, and the product location P (the product key's "LOCATION") with
// the folders the test asks for. The variables are put back and the folder removed at the end.
#ifndef MORVANE_LIB_TESTS_PROCESSINSTALLATION_H_
#define MORVANE_LIB_TESTS_PROCESSINSTALLATION_H_

#include <filesystem>
#include <initializer_list>
#include <string>

#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "lib/tests/TestFiles.h"

class ProcessInstallation {
 public:
  ProcessInstallation(const ProcessInstallation&) = delete;
  ProcessInstallation& operator=(const ProcessInstallation&) = delete;

  // The product location, ending in "/".
  std::string location() const { return folder_.path() + "/P/"; }
  // A path inside the test's own folder (outside the installation).
  std::string path(const std::string& name) const { return folder_.file(name); }
  std::string eventLog() const { return path("events.log"); }
  // Replaces P/lib/services.
  void writeServices(const std::string& content) const {
    writeWholeFile(location() + "lib/services", content);
  }

 protected:
  explicit ProcessInstallation(std::initializer_list<const char*> folders) {
    for (const char* folder : folders) std::filesystem::create_directories(location() + folder);
    RegistryKey(System::productKey()).setValue("LOCATION", location().c_str());
  }
  ~ProcessInstallation() = default;

 private:
  TempDir folder_;
  ScopedEnv registry_{"MORVANE_REGISTRY", path("reg").c_str()};
  ScopedEnv eventLog_{"MORVANE_EVENTLOG", eventLog().c_str()};
};

#endif  // MORVANE_LIB_TESTS_PROCESSINSTALLATION_H_
