// A registry of its own for a test: a fresh folder below /tmp named in MORVANE_REGISTRY while the object
// lives, removed with everything in it afterwards. Also what the RegistryKey tests read back.
#ifndef MORVANE_LIB_TESTS_REGISTRYTESTROOT_H_
#define MORVANE_LIB_TESTS_REGISTRYTESTROOT_H_

#include <string>
#include <vector>

#include "lib/PropertyList.h"
#include "lib/String.h"
#include "lib/tests/TestFiles.h"

class RegistryTestRoot {
 public:
  const std::string& root() const { return folder_.path(); }

 private:
  TempDir folder_;
  ScopedEnv registry_{"MORVANE_REGISTRY", folder_.path().c_str()};
};

// The entries of list as "name=value", deleting the values the list was filled with.
inline std::vector<std::string> drain(PropertyList<String>& list) {
  std::vector<std::string> entries;
  auto names = list.keys();
  for (names->first(); const char* name = names->current(); names->next()) {
    String* value = list.get(name);
    entries.push_back(std::string(name) + "=" + value->text());
    delete value;
  }
  return entries;
}

#endif  // MORVANE_LIB_TESTS_REGISTRYTESTROOT_H_
