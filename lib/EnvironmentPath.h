// Where each environment lies in the registry: the kinds of environment, the key of each kind below the
// environments' root, and the full path of an environment. The servers, the import tools and the editor all
// find environments through these, so that the layout is written once.
#ifndef MORVANE_LIB_ENVIRONMENTPATH_H_
#define MORVANE_LIB_ENVIRONMENTPATH_H_

#include <memory>

#include "lib/String.h"
#include "lib/platform/RegistryLayout.h"

// The kinds of environment, numbered as the tools number them.
namespace EnvironmentKind {
constexpr int Server = 1;
constexpr int Public = 2;
constexpr int Application = 3;
constexpr int Default = 4;
}  // namespace EnvironmentKind

// The registry key below which every environment lies.
inline constexpr const char* kEnvironmentsRoot = kRegistryEnvironmentsRoot;

// The key below the root that holds the environments of kind: "SERVERENV", "APPLICATIONENV", "DEFAULTENV",
// and "PUBLICENV" for every other number.
const char* environmentKindKey(int kind);
// The full registry path of the environment name of kind: the root, the kind's key and name, joined by "\\".
std::unique_ptr<String> environmentPath(int kind, const char* name);
// The kind an environment called name is read as: Public for "public", Default for "default" (in any case),
// Application for every other name.
int environmentKindOf(const char* name);
// True when path is the public environment's registry path, compared ignoring case.
bool isPublicEnvironmentPath(const String& path);

#endif  // MORVANE_LIB_ENVIRONMENTPATH_H_
