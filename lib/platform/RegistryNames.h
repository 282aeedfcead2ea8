// How registry names behave: they compare ignoring ASCII case, sort alphabetically the same way, and every
// key name maps to one directory name that is safe to put into a path whatever the name holds ("..", "/",
// blanks).
#ifndef MORVANE_LIB_PLATFORM_REGISTRYNAMES_H_
#define MORVANE_LIB_PLATFORM_REGISTRYNAMES_H_

#include <string>
#include <vector>

// True when a and b are equal with 'a' to 'z' taken as 'A' to 'Z'.
bool registryNamesEqual(const std::string& a, const std::string& b);
// Negative, 0 or positive as a sorts before, with or after b, ignoring ASCII case.
int compareRegistryNames(const std::string& a, const std::string& b);

// The directory name of a key name: letters in lower case, digits, "_" and "-" as they are, every other byte
// as "%" and two upper-case hex digits. Names that differ only in case share one directory name, and the
// result never is "", "." or "..", never holds "/" and never starts with ".".
std::string encodeKeyName(const std::string& name);
// The key name (in lower case) that a directory name stands for, or false when it is not one encodeKeyName
// gives (the folder's own files, foreign entries).
bool decodeKeyName(const std::string& directoryName, std::string* name);

// The segments of a path split at "\\"; "" (the root) has none. Empty segments are kept, for the caller to
// refuse.
std::vector<std::string> splitRegistryPath(const std::string& path);

#endif  // MORVANE_LIB_PLATFORM_REGISTRYNAMES_H_
