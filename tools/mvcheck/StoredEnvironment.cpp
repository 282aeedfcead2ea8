// Values of a stored environment as the servers read them.
#include "tools/mvcheck/StoredEnvironment.h"

#include "lib/String.h"

std::optional<std::string> StoredEnvironment::valueAsRead(const char* name) const {
  std::optional<std::string> found;
  // The loop does not stop at a match, so the later of two settings with the same name wins.
  for (const StoredSetting& setting : settings) {
    if (!String(setting.name.c_str()).equals(name, String::IgnoreCase)) continue;
    // Without a blank, find_first_of gives npos and substr keeps the whole value; "shop db" from
    // the registry becomes "shop".
    found = fromRegistry ? setting.value.substr(0, setting.value.find_first_of(" \t")) : setting.value;
  }
  return found;
}

std::optional<std::string> effectiveValue(const StoredEnvironment& environment,
                                          const StoredEnvironment& server, const char* name) {
  std::optional<std::string> own = environment.valueAsRead(name);
  return own ? own : server.valueAsRead(name);
}
