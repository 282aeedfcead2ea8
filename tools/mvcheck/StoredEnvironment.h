// An environment as it is stored, before any server reads it: its settings in their order, each with the
// place it stands (a line of a file), and how the servers will read its values. The check looks at these
// rather than at a loaded Config, since loading drops the very things it has to name.
#ifndef MORVANE_TOOLS_MVCHECK_STOREDENVIRONMENT_H_
#define MORVANE_TOOLS_MVCHECK_STOREDENVIRONMENT_H_

#include <optional>
#include <string>
#include <vector>

struct StoredSetting {
  std::string name;
  std::string value;
  std::string place;  // ", line N" in a file; empty in the registry
};

struct StoredEnvironment {
  std::string subject;  // how the findings name it: "environment \"sales\"", "server environment"
  int kind = 0;         // an EnvironmentKind number
  // Read from the registry, where the servers keep only a value's first word; a file keeps values whole.
  bool fromRegistry = true;
  // What holds it (the key's directory and value file, or the file), for its rights.
  std::vector<std::string> files;
  std::vector<StoredSetting> settings;

  // The value of name (compared ignoring case) as the servers read it: the later of two, only the first
  // word of a registry value; none when it is not set.
  std::optional<std::string> valueAsRead(const char* name) const;
};

// The value of name that a login with environment sees: the environment's own, else the server
// environment's default.
std::optional<std::string> effectiveValue(const StoredEnvironment& environment,
                                          const StoredEnvironment& server, const char* name);

#endif  // MORVANE_TOOLS_MVCHECK_STOREDENVIRONMENT_H_
