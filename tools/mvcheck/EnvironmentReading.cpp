// Environments read from the registry and from the server environment's file.
#include "tools/mvcheck/EnvironmentReading.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "lib/EnvironmentFile.h"
#include "lib/EnvironmentPath.h"
#include "lib/platform/Registry.h"
#include "lib/platform/RegistryKeyFiles.h"

namespace {

std::string environmentSubject(const std::string& name) { return "environment \"" + name + "\""; }

// The key's values, whole and in their order. The servers stop at a value that is no text, and so does this.
void readValues(const RegistryHandle& key, StoredEnvironment& environment, Findings& findings) {
  // A result other than success or "more data" ends the reading, so an unreadable value hides
  // those after it, while the settings gathered before it stay in the environment.
  for (int index = 0;; ++index) {
    // Both buffers are made anew for each value, because the steps below shrink them to the value
    // before.
    std::string name(256, '\0');
    std::string data(4096, '\0');
    std::size_t nameSize = name.size();
    std::size_t dataSize = data.size();
    int type = 0;
    int result = key.enumValue(index, name.data(), &nameSize, &type, data.data(), &dataSize);
    // One of the buffers was too small, and the sizes now hold what the value needs: data of 5000
    // bytes fails with the first 4096, then is read again into 5000. The second result goes
    // through the same checks as a first one.
    if (result == ERROR_MORE_DATA) {
      name.resize(nameSize);
      data.resize(dataSize);
      result = key.enumValue(index, name.data(), &nameSize, &type, data.data(), &dataSize);
    }
    if (result == ERROR_NO_MORE_ITEMS) return;
    if (result != ERROR_SUCCESS) {
      findings.problem(environment.subject,
                       std::string("its values cannot be read: ") + registryErrorText(result));
      return;
    }
    name.resize(nameSize);
    // The type is tested before anything is stored, so a value that is no text never becomes a
    // setting.
    if (type != REG_SZ) {
      findings.problem(environment.subject,
                       "the value \"" + name + "\" is no text: the servers read no value from it on");
      return;
    }
    data.resize(dataSize);
    // Stored text may count its terminator: "abc" kept as four bytes becomes three characters
    // here. One terminator at most is taken off, and empty data stays empty.
    if (!data.empty() && data.back() == '\0') data.pop_back();
    // The place stays empty, since a registry value has no line; settings from the server
    // environment's file carry ", line N" there.
    environment.settings.push_back({name, data, ""});
  }
}

std::optional<StoredEnvironment> readKey(const std::string& path, const std::string& subject, int kind,
                                         Findings& findings) {
  std::unique_ptr<RegistryHandle> key;
  // A key that cannot be opened gives no environment and no finding, whatever the reason; what
  // that means is left to the caller.
  if (RegistryHandle::open(path.c_str(), &key) != ERROR_SUCCESS) return std::nullopt;
  StoredEnvironment environment;
  environment.subject = subject;
  environment.kind = kind;
  // Both the key's folder and its value file are kept, because checkPasswordRights later looks at
  // the rights on each of them.
  environment.files = {key->directory(), key->directory() + "/" + kRegistryValueFile};
  // Values that could not be read are findings but do not discard the environment: it is still
  // counted and returned with the settings that came before.
  readValues(*key, environment, findings);
  findings.countEnvironment();
  return environment;
}

// The names of the keys directly below path. A key that cannot be opened gives the same empty list
// as one without subkeys.
std::vector<std::string> subkeysOf(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<RegistryHandle> key;
  if (RegistryHandle::open(path.c_str(), &key) != ERROR_SUCCESS) return names;
  for (int index = 0;; ++index) {
    char name[1024];
    // The call replaces size with the name's length, so it has to be set back to the whole buffer
    // before each key.
    std::size_t size = sizeof name;
    if (key->enumKey(index, name, &size) != ERROR_SUCCESS) return names;
    names.emplace_back(name, size);
  }
}

bool hasValues(const std::string& path) {
  std::unique_ptr<RegistryHandle> key;
  if (RegistryHandle::open(path.c_str(), &key) != ERROR_SUCCESS) return false;
  char name[1];
  std::size_t nameSize = sizeof name;
  std::size_t dataSize = 0;
  // The value itself is not wanted, so the buffers may be far too small for it: the "more data"
  // this brings also proves that a value exists. Any other error counts as a value too, which lets
  // readKey meet it and report it.
  return key->enumValue(0, name, &nameSize, nullptr, nullptr, &dataSize) != ERROR_NO_MORE_ITEMS;
}

// The application environments below path, named by their parts joined with "/": a key with values is one,
// and its subkeys may be more.
void readApplications(const std::string& path, const std::string& name, std::vector<StoredEnvironment>& found,
                      Findings& findings) {
  for (const std::string& subkey : subkeysOf(path)) {
    const std::string subkeyPath = path + "\\" + subkey;
    const std::string subkeyName = name.empty() ? subkey : name + "/" + subkey;
    // A key without values that has subkeys is just a folder on the way. If "sales" has no values
    // but holds "emea", only "sales/emea" is read; if "sales" has neither values nor subkeys, it
    // is read as an environment without settings.
    if (hasValues(subkeyPath) || subkeysOf(subkeyPath).empty()) {
      if (auto environment =
              readKey(subkeyPath, environmentSubject(subkeyName), EnvironmentKind::Application, findings)) {
        found.push_back(std::move(*environment));
      }
    }
    // The descent happens whether or not the key was an environment itself, and after it was
    // added, so a parent comes before its children in found.
    readApplications(subkeyPath, subkeyName, found, findings);
  }
}

// The one environment of kind, named name; any other key beside it is read by no server.
void readSingle(int kind, const char* name, std::vector<StoredEnvironment>& found, Findings& findings) {
  const std::string folder = std::string(kEnvironmentsRoot) + "\\" + environmentKindKey(kind);
  for (const std::string& subkey : subkeysOf(folder)) {
    // Case does not matter here: a key "Public" passes for "public" and is no finding.
    if (String(subkey.c_str()).equals(name, String::IgnoreCase)) continue;
    findings.problem(environmentSubject(subkey), std::string("lies in ") + environmentKindKey(kind) +
                                                     ", where the servers read only \"" + name + "\"");
  }
  // When the key is missing, nothing is added and nothing reported.
  if (auto environment =
          readKey(environmentPath(kind, name)->text(), environmentSubject(name), kind, findings)) {
    found.push_back(std::move(*environment));
  }
}

}  // namespace

std::optional<StoredEnvironment> readNamedEnvironment(const std::string& name, Findings& findings) {
  // The kind is taken from the name as it was given, before its separators change.
  const int kind = environmentKindOf(name.c_str());
  std::string parts = name;
  // Registry paths separate their parts with a backslash, so "sales/emea" is looked up as
  // "sales\emea"; findings still show the name as given.
  for (char& c : parts) {
    if (c == '/') c = '\\';
  }
  return readKey(environmentPath(kind, parts.c_str())->text(), environmentSubject(name), kind, findings);
}

std::vector<StoredEnvironment> readAllEnvironments(Findings& findings) {
  std::vector<StoredEnvironment> found;
  readSingle(EnvironmentKind::Public, "public", found, findings);
  readSingle(EnvironmentKind::Default, "default", found, findings);
  readApplications(std::string(kEnvironmentsRoot) + "\\" + environmentKindKey(EnvironmentKind::Application),
                   "", found, findings);
  return found;
}

StoredEnvironment readServerEnvironment(const std::string& location, Findings& findings) {
  const std::string path = location + "lib/server.env";
  EnvironmentFile file;
  if (!file.open(path.c_str())) {
    // errno must be looked at before any other call can change it. A file that does not exist is
    // the ordinary case and passes without a finding; another failure is reported, and the
    // registry is read all the same.
    if (errno != ENOENT) {
      findings.problem("server environment " + path, std::string("cannot be read: ") + std::strerror(errno) +
                                                         "; the dispatcher will not start");
    }
    const std::string key = environmentPath(EnvironmentKind::Server, "server")->text();
    if (auto environment = readKey(key, "server environment", EnvironmentKind::Server, findings)) {
      return std::move(*environment);
    }
    // With neither file nor key the caller still gets an environment, one without settings, so it
    // needs no case for a missing one. It is not counted as checked.
    StoredEnvironment none;
    none.subject = "server environment";
    none.kind = EnvironmentKind::Server;
    return none;
  }
  StoredEnvironment environment;
  environment.subject = "server environment " + path;
  environment.kind = EnvironmentKind::Server;
  environment.fromRegistry = false;
  environment.files = {path};
  for (int number = 1; file.readLine(); ++number) {
    const std::string place = ", line " + std::to_string(number);
    switch (file.recognise()) {
      case EnvironmentFile::SettingLine:
        environment.settings.push_back({file.name(), file.value(), place});
        break;
      case EnvironmentFile::InvalidLine:
        findings.problem(environment.subject + place, "is no \"name = value\" line: the servers skip it");
        break;
      case EnvironmentFile::CommentLine:
      case EnvironmentFile::BlankLine:
        break;
    }
  }
  // readLine ends the loop at the end of the file and on a read error alike, and this tells them
  // apart. The settings read until then are still returned.
  if (file.failed()) findings.problem(environment.subject, "cannot be read to its end");
  findings.countEnvironment();
  return environment;
}
