// A registry key under HKEY_LOCAL_MACHINE, named by its path ("Software\\...\\Config\\PUBLICENV\\public"),
// with the REG_SZ access the system needs: read and write single values, fill a property list with all of
// them, list the subkeys, delete the key. Failures come back as results (false, null, an error code), never
// as exceptions.
//
// Built twice: the servers and front ends keep only the first word of each value in loadInto and skip blank
// ones; the administration tools' build (MORVANE_TOOLS_BUILD) keeps every value whole.
#ifndef MORVANE_LIB_REGISTRYKEY_H_
#define MORVANE_LIB_REGISTRYKEY_H_

#include <memory>
#include <utility>
#include <vector>

#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/String.h"

class RegistryKey : public Object {
 public:
  explicit RegistryKey(const char* path);  // null is the root
  // The key name below parent: parent's path, "\\" and name.
  RegistryKey(const RegistryKey& parent, const char* name);

  const String& path() const { return path_; }

  // True when the key can be opened for reading.
  bool exists() const;

  // Creates the key when it is missing and stores text as a REG_SZ value of strlen(text) + 1 bytes.
  // 0, or the Windows error code of the creation or of the store (ERROR_INVALID_PARAMETER for a null text).
  int setValue(const char* name, const char* text);

  // The text of a REG_SZ value; null when the key cannot be opened or the value is missing, empty or not
  // text.
  std::unique_ptr<String> getValue(const char* name) const;

  // Every value of the key that getValue would return (REG_SZ, not empty), name and text, in the key's order,
  // from one read of the key; empty when the key cannot be opened.
  std::vector<std::pair<String, String>> textValues() const;
  // textValues, and in *stamp what RegistryKey::valuesChanged compares them by later (empty when the key
  // cannot be opened).
  std::vector<std::pair<String, String>> textValues(std::string* stamp) const;
  // Whether the values of the key whose stamp textValues gave have changed since: one look at the value
  // file, without opening the key.
  static bool valuesChanged(const std::string& stamp);

  // Adds every value of the key to list, in the key's order, as new Strings that belong to the caller. Stops
  // at the first value that is not REG_SZ, and reports that, or an enumeration that ends in an error, with a
  // "RegEnumValue returned ..." line on standard output. Nothing happens when the key cannot be opened.
  // An entry of list with a name the key also holds gets the new value; its old value is left to the caller.
  void loadInto(PropertyList<String>& list) const;

  // The names of the direct subkeys in the registry's order (alphabetical, ignoring case); empty when the key
  // cannot be opened.
  std::vector<String> subkeys() const;

  // Deletes the key, which must have no subkeys. 0 or the Windows error code.
  int remove();

  // Creates the key, with every missing key above it, when it does not exist. 0 or the Windows error code.
  int create();
  // Deletes the value name; a value that is not there counts as deleted. 0 or the Windows error code.
  int deleteValue(const char* name);
  // Stores every value of this key, whatever its type, in target (created when missing), in this key's
  // order; values of target with other names stay. 0 or the first Windows error code, which stops the copy.
  int copyValuesTo(const RegistryKey& target) const;

 private:
  String path_;
};

#endif  // MORVANE_LIB_REGISTRYKEY_H_
