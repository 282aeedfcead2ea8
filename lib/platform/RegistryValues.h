// The values of one key as they are kept in its value file: a header line, then for each value in creation
// order a line "TYPE NAMELENGTH DATALENGTH", the name's bytes, a newline, the data's bytes and a newline.
// Lengths in front keep any byte of a name or of the data intact; the newlines let an administrator read it.
#ifndef MORVANE_LIB_PLATFORM_REGISTRYVALUES_H_
#define MORVANE_LIB_PLATFORM_REGISTRYVALUES_H_

#include <cstddef>
#include <string>
#include <vector>

struct RegistryValue {
  std::string name;
  int type;
  std::string data;
};

// Limits a value file keeps to; a file beyond them is damaged.
constexpr std::size_t kRegistryMaxValueName = 16383;
constexpr std::size_t kRegistryMaxValueData = 1 << 20;
constexpr std::size_t kRegistryMaxValueFile = 64 << 20;

std::string serializeRegistryValues(const std::vector<RegistryValue>& values);
// False, with what is wrong and where in *problem, when bytes are not a value file: a bad header or record
// line, a length beyond the limits or the file's end, a missing newline, a name holding NUL, two values of
// one name.
bool parseRegistryValues(const std::string& bytes, std::vector<RegistryValue>* values, std::string* problem);

// The value named name (ignoring case), or null.
const RegistryValue* findRegistryValue(const std::vector<RegistryValue>& values, const std::string& name);

#endif  // MORVANE_LIB_PLATFORM_REGISTRYVALUES_H_
