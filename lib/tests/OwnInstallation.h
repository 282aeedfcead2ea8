// An installation of a test's own: a fresh folder with its own registry ($MORVANE_REGISTRY) and product
// location P (named by the product key's "LOCATION"), so that tests run beside each other and beside a real
// installation. The registry variable is put back and the folder removed at the end.
#ifndef MORVANE_LIB_TESTS_OWNINSTALLATION_H_
#define MORVANE_LIB_TESTS_OWNINSTALLATION_H_

#include <filesystem>
#include <string>

#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "lib/tests/TestFiles.h"

class OwnInstallation {
 public:
  OwnInstallation() {
    std::filesystem::create_directories(location() + "lib");
    RegistryKey(System::productKey()).setValue("LOCATION", (root() + "/P").c_str());
  }
  OwnInstallation(const OwnInstallation&) = delete;
  OwnInstallation& operator=(const OwnInstallation&) = delete;

  // The test's folder, without a final "/".
  const std::string& root() const { return folder_.path(); }
  // A path inside the test's folder (outside the installation).
  std::string path(const std::string& name) const { return folder_.file(name); }
  // The product location, ending in "/".
  std::string location() const { return root() + "/P/"; }
  // A path in the installation's lib folder, where server.env and services live.
  std::string libPath(const std::string& name) const { return location() + "lib/" + name; }
  // Writes the installation's services file.
  void writeServices(const std::string& content) const { writeWholeFile(libPath("services"), content); }

 private:
  TempDir folder_;
  ScopedEnv registry_{"MORVANE_REGISTRY", path("registry").c_str()};
};

#endif  // MORVANE_LIB_TESTS_OWNINSTALLATION_H_
