// A registry of its own for a test: a fresh folder below /tmp named in MORVANE_REGISTRY while the object
// lives, removed with everything in it afterwards.
#ifndef MORVANE_TESTING_REGISTRYTESTROOT_H_
#define MORVANE_TESTING_REGISTRYTESTROOT_H_

#include <string>

#include "testing/TestFiles.h"

class RegistryTestRoot {
 public:
  const std::string& root() const { return folder_.path(); }

 private:
  TempDir folder_;
  ScopedEnv registry_{"MORVANE_REGISTRY", folder_.path().c_str()};
};

#endif  // MORVANE_TESTING_REGISTRYTESTROOT_H_
