// The editor's whole-environment commands on the registry.
#include "tools/mvenved/EnvironmentCatalog.h"

#include <memory>

#include "lib/Config.h"
#include "lib/PropertyList.h"
#include "lib/RegistryKey.h"
#include "lib/String.h"
#include "lib/platform/Registry.h"
#include "tools/mvenved/EditorStrings.h"

namespace {

// Maps a kind and a name to a registry key and runs the editor's commands on that key. Nothing is
// kept between calls, so each one sees the registry as it is at that moment. Creating and renaming
// clear the target key first; renaming deletes the source last, once its values have been copied.
RegistryKey keyOf(int kind, const std::string& name) {
  return RegistryKey(Config::environmentPath(kind, name.c_str())->text());
}

// Deletes key when it is there; a key that is missing already counts as deleted.
int removeIfPresent(RegistryKey& key) {
  int code = key.remove();
  return code == ERROR_FILE_NOT_FOUND ? 0 : code;
}

}  // namespace

const char* EnvironmentCatalog::fixedName(int kind) {
  switch (kind) {
    case Config::ServerKind:
      return "server";
    case Config::PublicKind:
      return "public";
    case Config::DefaultKind:
      return "default";
    default:
      return "";
  }
}

int EnvironmentCatalog::createStandardEnvironments() {
  int first = 0;
  for (int kind : {Config::ServerKind, Config::PublicKind, Config::DefaultKind}) {
    int code = keyOf(kind, fixedName(kind)).create();
    // A failure doesn't stop the loop: the remaining kinds are still created, and the first code
    // is the one reported.
    if (first == 0) first = code;
  }
  return first;
}

std::vector<std::string> EnvironmentCatalog::applicationNames() {
  RegistryKey folder(RegistryKey(Config::Root), Config::kindKey(Config::ApplicationKind));
  std::vector<std::string> names;
  for (const String& name : folder.subkeys()) names.emplace_back(name.text());
  return names;
}

bool EnvironmentCatalog::exists(int kind, const std::string& name) { return keyOf(kind, name).exists(); }

std::vector<EnvironmentValue> EnvironmentCatalog::load(int kind, const std::string& name) {
  PropertyList<String> list;
  list.setCaseMode(PropertyList<String>::IgnoreCase);
  keyOf(kind, name).loadInto(list);
  std::vector<EnvironmentValue> values;
  auto names = list.keys();
  for (names->first(); const char* entry = names->current(); names->next()) {
    // get hands over a string that the caller must free, hence the unique_ptr.
    std::unique_ptr<String> value(list.get(entry));
    values.emplace_back(entry, value->text());
  }
  return values;
}

int EnvironmentCatalog::labelProblem(const std::string& name) {
  if (name.empty()) return kNameMissing;
  // The first problem found wins: "a b/c" is reported for its blank, not for its slash.
  if (name.find_first_of(" \t") != std::string::npos) return kNameHasBlank;
  if (name.find_first_of("/\\") != std::string::npos) return kNameHasIllegalCharacters;
  return 0;
}

int EnvironmentCatalog::createApplication(const std::string& name) {
  RegistryKey key = keyOf(Config::ApplicationKind, name);
  if (int code = removeIfPresent(key); code != 0) return code;
  return key.create();
}

int EnvironmentCatalog::renameApplication(const std::string& from, const std::string& to) {
  RegistryKey source = keyOf(Config::ApplicationKind, from);
  RegistryKey target = keyOf(Config::ApplicationKind, to);
  // A rename that only changes the case of the name is the same key: copying would delete it.
  if (String(from.c_str()).equals(to.c_str(), String::IgnoreCase)) return 0;
  // Checked before the target is removed; otherwise a missing source would cost the user the
  // target environment too.
  if (!source.exists()) return ERROR_FILE_NOT_FOUND;
  if (int code = removeIfPresent(target); code != 0) return code;
  if (int code = source.copyValuesTo(target); code != 0) {
    // Drops a half-filled target. The copy's code is returned, whatever this removal gives.
    removeIfPresent(target);
    return code;
  }
  return source.remove();
}

int EnvironmentCatalog::remove(int kind, const std::string& name) {
  RegistryKey key = keyOf(kind, name);
  // Unlike removeIfPresent, this passes on ERROR_FILE_NOT_FOUND for a missing key.
  return key.remove();
}
