// An installation of a test's own: a fresh folder under /tmp with its own registry ($MORVANE_REGISTRY) and
// event log ($MORVANE_EVENTLOG), both of which the programs a test starts inherit, and the product location P
// with the folders the test asks for. The variables are put back and the folder removed at the end.
//
// The kit does not link the product, so it does not write the registry: each folder's test installation
// names location() as the product key's "LOCATION" and computerName() as its "COMPUTERNAME" through the
// registry classes it tests.
#ifndef MORVANE_TESTING_INSTALLATION_H_
#define MORVANE_TESTING_INSTALLATION_H_

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "testing/TestFiles.h"

class Installation {
 public:
  explicit Installation(std::initializer_list<const char*> folders) {
    for (const char* folder : folders) std::filesystem::create_directories(location() + folder);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  // The computer name of every test installation, which the session cookies carry: fixed, and never the
  // machine's own, so that a test tells a program that takes the product key's name from one that takes the
  // machine's.
  static std::string computerName() {
    char machine[256] = {};
    gethostname(machine, sizeof machine - 1);
    const std::string name = "mvtestgateway";
    return name == machine ? name + "-2" : name;
  }

  // The test's folder, without a final "/".
  const std::string& root() const { return folder_.path(); }
  // A path inside the test's own folder (outside the installation).
  std::string path(const std::string& name) const { return folder_.file(name); }
  // The product location, ending in "/".
  std::string location() const { return root() + "/P/"; }
  // A path in the installation's lib folder, where server.env and services live.
  std::string libPath(const std::string& name) const { return location() + "lib/" + name; }
  std::string registry() const { return path("reg"); }
  std::string eventLog() const { return path("events.log"); }
  // Replaces P/lib/services.
  void writeServices(const std::string& content) const { writeWholeFile(libPath("services"), content); }

 private:
  TempDir folder_;
  ScopedEnv registry_{"MORVANE_REGISTRY", registry().c_str()};
  ScopedEnv eventLog_{"MORVANE_EVENTLOG", eventLog().c_str()};
};

#endif  // MORVANE_TESTING_INSTALLATION_H_
