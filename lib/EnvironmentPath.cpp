// The registry paths of the environments.
#include "lib/EnvironmentPath.h"

// Builds registry paths from a kind and a name, and reads a kind back from a name alone, a reading
// that never yields Server.
const char* environmentKindKey(int kind) {
  switch (kind) {
    case EnvironmentKind::Server:
      return "SERVERENV";
    case EnvironmentKind::Application:
      return "APPLICATIONENV";
    case EnvironmentKind::Default:
      return "DEFAULTENV";
    default:
      return "PUBLICENV";
  }
}

std::unique_ptr<String> environmentPath(int kind, const char* name) {
  auto path = std::make_unique<String>(kEnvironmentsRoot);
  // Kind 4 with the name "x" gives the root followed by \DEFAULTENV\x.
  path->append('\\').append(environmentKindKey(kind)).append('\\').append(name);
  return path;
}

int environmentKindOf(const char* name) {
  String text(name);
  if (text.equals("public", String::IgnoreCase)) return EnvironmentKind::Public;
  if (text.equals("default", String::IgnoreCase)) return EnvironmentKind::Default;
  return EnvironmentKind::Application;
}

bool isPublicEnvironmentPath(const String& path) {
  // The whole path has to match, so a key below it gives false.
  return path.equals(*environmentPath(EnvironmentKind::Public, "public"), String::IgnoreCase);
}
