// The environments in the registry as the editor sees them: the three that always exist, the application
// environments, their values, and the commands that create, rename and delete whole environments.
// Registry failures come back as Windows error codes (0 is success).
#ifndef MORVANE_TOOLS_MVENVED_ENVIRONMENTCATALOG_H_
#define MORVANE_TOOLS_MVENVED_ENVIRONMENTCATALOG_H_

#include <string>
#include <utility>
#include <vector>

// One value of an environment: its name and its whole text.
using EnvironmentValue = std::pair<std::string, std::string>;

class EnvironmentCatalog {
 public:
  // The name of the one environment of the server, public and default kinds ("server", ...).
  static const char* fixedName(int kind);

  // Creates the server, public and default environments, empty, where they are missing. 0 or the first
  // error code.
  static int createStandardEnvironments();
  // The application environments in the registry's order.
  static std::vector<std::string> applicationNames();

  static bool exists(int kind, const std::string& name);
  // Every text value of the environment, whole, in the registry's order; empty when it does not exist.
  static std::vector<EnvironmentValue> load(int kind, const std::string& name);

  // Why name cannot name a new application environment: kNameMissing (empty), kNameHasBlank (a blank or a
  // tab), kNameHasIllegalCharacters (a slash or a backslash), or 0 when it can.
  static int labelProblem(const std::string& name);

  // Makes the application environment name, empty; an existing one is emptied first.
  static int createApplication(const std::string& name);
  // Moves every value of the application environment from (whatever its type) to a new one named to,
  // replacing an environment of that name, and deletes from. from is left as it was when the copy fails.
  static int renameApplication(const std::string& from, const std::string& to);
  // Deletes the environment's key.
  static int remove(int kind, const std::string& name);
};

#endif  // MORVANE_TOOLS_MVENVED_ENVIRONMENTCATALOG_H_
