// What the RegistryKey tests read back from a key's values.
#ifndef MORVANE_LIB_TESTS_REGISTRYENTRIES_H_
#define MORVANE_LIB_TESTS_REGISTRYENTRIES_H_

#include <string>
#include <vector>

#include "lib/PropertyList.h"
#include "lib/String.h"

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

#endif  // MORVANE_LIB_TESTS_REGISTRYENTRIES_H_
