// mvreg: sets, prints, lists and deletes registry values and keys from the command line, for administrators
// and installation scripts (which set the product key's "LOCATION" with it), and shows and exports stored
// environments. A secret setting (the password) is masked wherever a whole key is shown.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/ProgramOptions.h"
#include "lib/SettingTable.h"
#include "lib/String.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/platform/Registry.h"

namespace {

// Carries out one registry command per run. main() calls run(), which checks the options, picks a
// command by its word and the number of arguments, and returns that command's exit status. The
// commands open their key through openKey() or readEnvironment(), which print their own message on
// failure, so the callers just pass the status on. Values become text in shown(); list and show go
// through shownOrMasked() instead, which hides secrets, while get and export give them in clear.
// Status 0 is success, 1 a failed command and 2 a wrong command line.
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "Usage: mvreg set KEY NAME VALUE   store VALUE as the text value NAME of KEY, creating KEY\n"
    "       mvreg get KEY NAME         print the value NAME of KEY\n"
    "       mvreg list KEY             print the values of KEY, then its subkeys\n"
    "       mvreg delete KEY [NAME]    delete the value NAME of KEY, or KEY itself when it has no subkeys\n"
    "       mvreg show KIND NAME       print the environment NAME of KIND as \"name = value\" lines\n"
    "       mvreg show KEY             the same for the environment at KEY\n"
    "       mvreg export KIND NAME FILE  write the environment as an environment file for mvimpenv\n"
    "       mvreg export KEY FILE      the same for the environment at KEY\n"
    "KEY is a path below HKEY_LOCAL_MACHINE with \"\\\" between its parts, for example\n"
    "\"Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1\"; \"\" is the top.\n"
    "KIND is server, public, application or default. Names ignore case. list writes one line per value\n"
    "(name, tab, type, tab, data) and then one per subkey (its name and \"\\\"). list and show mask the\n"
    "password as \"********\"; export writes it in clear into a file only its owner may read (mode 0600).\n"
    "The registry is the folder $MORVANE_REGISTRY, else /var/lib/morvane/registry.\n";

// Goes to standard error with status 2, whereas a request for help prints the same text on
// standard output with status 0.
int usageError() {
  std::fputs(kUsage, stderr);
  return kUsageError;
}

// Returns the status as well as printing, so that a command can report and leave in one statement.
int failure(const std::string& message) {
  std::fprintf(stderr, "mvreg: %s\n", message.c_str());
  return kFailure;
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// Adds the registry's own text and number for code. Its result is kFailure, not code, so registry
// error numbers never become exit statuses.
int failure(const std::string& what, int code) {
  return failure(what + ": " + registryErrorText(code) + " (error " + std::to_string(code) + ")");
}

// Gives ERROR_SUCCESS with *key set, or kFailure after the message has been printed; callers must
// not report the error again. A missing key has its own message with the registry's folder, since
// a wrong MORVANE_REGISTRY is an easy cause.
int openKey(const char* path, std::unique_ptr<RegistryHandle>* key) {
  int code = RegistryHandle::open(path, key);
  if (code == ERROR_FILE_NOT_FOUND)
    return failure("no key " + quoted(path) + " in the registry " + registryRoot());
  if (code != ERROR_SUCCESS) return failure("cannot open the key " + quoted(path), code);
  return ERROR_SUCCESS;
}

// How a value reads on the terminal: text up to its NUL, a REG_DWORD as a decimal number, anything else in
// hex.
std::string shown(int type, const std::string& data) {
  // Without a NUL, find gives npos and the whole text is taken.
  if (type == REG_SZ) return data.substr(0, data.find('\0'));
  // The size is checked before the four bytes are copied; a REG_DWORD of another length falls
  // through to hex.
  if (type == REG_DWORD && data.size() == sizeof(std::uint32_t)) {
    std::uint32_t number;
    std::memcpy(&number, data.data(), sizeof number);
    return std::to_string(number);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // The byte must be unsigned: a negative char shifted right would index before kHex. For example
  // 0x2F gives index 2 and index 15, so "2f".
  for (unsigned char byte : data) {
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0x0F];
  }
  return hex;
}

std::string typeName(int type) {
  if (type == REG_SZ) return "REG_SZ";
  if (type == REG_DWORD) return "REG_DWORD";
  return "type " + std::to_string(type);
}

int set(const char* path, const char* name, const char* text) {
  std::unique_ptr<RegistryHandle> key;
  int code = RegistryHandle::create(path, &key);
  if (code != ERROR_SUCCESS) return failure("cannot create the key " + quoted(path), code);
  // The length includes the closing NUL, which is stored with the text; shown() cuts the text off
  // there when it is read.
  code = key->setValue(name, REG_SZ, text, std::strlen(text) + 1);
  if (code != ERROR_SUCCESS)
    return failure("cannot set " + quoted(name) + " in the key " + quoted(path), code);
  return 0;
}

int get(const char* path, const char* name) {
  std::unique_ptr<RegistryHandle> key;
  if (openKey(path, &key) != ERROR_SUCCESS) return kFailure;
  int type = 0;
  std::size_t size = 0;
  std::string data;
  int code;
  do {  // asked again when the value grew in between
    // With no buffer this only asks for the size. The value may change before the second call,
    // which is why that call also fetches the type again and ERROR_MORE_DATA starts over.
    code = key->queryValue(name, &type, nullptr, &size);
    if (code != ERROR_SUCCESS) break;
    data.resize(size);
    code = key->queryValue(name, &type, data.data(), &size);
  } while (code == ERROR_MORE_DATA);
  if (code == ERROR_FILE_NOT_FOUND)
    return failure("the key " + quoted(path) + " has no value " + quoted(name));
  if (code != ERROR_SUCCESS)
    return failure("cannot read " + quoted(name) + " in the key " + quoted(path), code);
  // The second read may have returned fewer bytes than the first announced, so the surplus is cut
  // off.
  data.resize(size);
  std::printf("%s\n", shown(type, data).c_str());
  return 0;
}

// A value as it may be shown: a secret setting's text is masked.
std::string shownOrMasked(const RegistryValue& value) {
  return isSecretSetting(value.name.c_str()) ? kMaskedValue : shown(value.type, value.data);
}

int list(const char* path) {
  std::unique_ptr<RegistryHandle> key;
  if (openKey(path, &key) != ERROR_SUCCESS) return kFailure;
  std::vector<RegistryValue> values;
  if (int code = key->readValues(&values); code != ERROR_SUCCESS)
    return failure("cannot list the values of the key " + quoted(path), code);
  for (const RegistryValue& value : values)
    std::printf("%s\t%s\t%s\n", value.name.c_str(), typeName(value.type).c_str(),
                shownOrMasked(value).c_str());
  // A starting size only; the loop enlarges it when a subkey's name does not fit.
  std::string name(256, '\0');
  int code;
  for (int index = 0;;) {
    // Set anew on each pass, because enumKey overwrites it.
    std::size_t nameSize = name.size();
    code = key->enumKey(index, name.data(), &nameSize);
    if (code == ERROR_MORE_DATA) {
      // The same index is asked again with the larger buffer, since index advances only after a
      // name has been printed; otherwise a long name would be left out.
      name.resize(nameSize);
      continue;
    }
    if (code != ERROR_SUCCESS) break;
    // The buffer keeps its full size, so the name is printed up to its NUL.
    std::printf("%s\\\n", name.c_str());
    ++index;
  }
  // Running out of subkeys is the normal end of the loop; any other code is a real error, reported
  // after the names already printed.
  if (code != ERROR_NO_MORE_ITEMS) return failure("cannot list the subkeys of the key " + quoted(path), code);
  return 0;
}

// The registry path of the environment name of the kind named kindWord, or "" after saying why there is
// none.
std::string environmentKey(const char* kindWord, const char* name) {
  static const std::pair<const char*, int> kKinds[] = {{"server", Config::ServerKind},
                                                       {"public", Config::PublicKind},
                                                       {"application", Config::ApplicationKind},
                                                       {"default", Config::DefaultKind}};
  for (const auto& [word, kind] : kKinds) {
    if (String(kindWord).equals(word, String::IgnoreCase)) return Config::environmentPath(kind, name)->text();
  }
  // The message is printed here and the empty path returned below makes show() and
  // exportEnvironment() stop with kFailure without a second one.
  failure(quoted(kindWord) + " is no kind of environment: server, public, application or default");
  return "";
}

// The values of the environment at path, read whole.
int readEnvironment(const std::string& path, std::vector<RegistryValue>* values) {
  std::unique_ptr<RegistryHandle> key;
  if (openKey(path.c_str(), &key) != ERROR_SUCCESS) return kFailure;
  if (int code = key->readValues(values); code != ERROR_SUCCESS)
    return failure("cannot read the environment " + quoted(path.c_str()), code);
  return 0;
}

int show(const std::string& path) {
  if (path.empty()) return kFailure;
  std::vector<RegistryValue> values;
  // The values are read completely before the first line is printed, so a failed read leaves no
  // partial output.
  if (int status = readEnvironment(path, &values); status != 0) return status;
  for (const RegistryValue& value : values)
    std::printf("%s = %s\n", value.name.c_str(), shownOrMasked(value).c_str());
  return 0;
}

// Writes text to file through a file of its own beside it (mode 0600 from the start), renamed into place, so
// that a failed export leaves an earlier file whole and nobody else ever reads the password.
int writePrivateFile(const std::string& file, const std::string& text) {
  // It lies in the same folder as the target, because rename cannot move a file to another file
  // system. mkostemp replaces the X's in place, so aside then holds the real name.
  std::string aside = file + ".XXXXXX";
  FileDescriptor fd(mkostemp(aside.data(), O_CLOEXEC));
  if (!fd.valid()) return failure("cannot write " + quoted(file.c_str()) + ": " + std::strerror(errno));
  // The steps stop at the first failure. fsync comes before the rename, so that the new name is
  // not given to a file whose content has not reached the disk.
  bool written = fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeFully(fd.get(), text.data(), text.size()) &&
                 fsync(fd.get()) == 0;
  // Saved at once, because later calls may change errno.
  int error = errno;
  if (written && std::rename(aside.c_str(), file.c_str()) == 0) return 0;
  // When the writing succeeded it was the rename that failed, so its error is the one to report.
  if (written) error = errno;
  // Removes the unfinished file, which may hold the password in clear.
  unlink(aside.c_str());
  return failure("cannot write " + quoted(file.c_str()) + ": " + std::strerror(error));
}

int exportEnvironment(const std::string& path, const std::string& file) {
  if (path.empty()) return kFailure;
  std::vector<RegistryValue> values;
  if (int status = readEnvironment(path, &values); status != 0) return status;
  std::vector<std::pair<std::string, std::string>> settings;
  for (const RegistryValue& value : values) {
    // Hex text would read back as an ordinary string, so other types are left out with a note. The
    // export goes on and can still end with status 0.
    if (value.type != REG_SZ && value.type != REG_DWORD) {
      std::fprintf(stderr, "mvreg: %s is left out: an environment file holds only texts and numbers\n",
                   quoted(value.name.c_str()).c_str());
      continue;
    }
    // Deliberately not masked: the exported file is meant to be imported again, and "********"
    // would then be stored as the password.
    std::string text = shown(value.type, value.data);
    // Tests the text as the import would read it, so that a value that would come back changed is
    // left out rather than altered.
    if (!readsBackFromEnvironmentFile(value.name, text)) {
      std::fprintf(stderr, "mvreg: %s is left out: an environment file cannot hold its name or value\n",
                   quoted(value.name.c_str()).c_str());
      continue;
    }
    settings.emplace_back(value.name, text);
  }
  return writePrivateFile(file, environmentFileText(settings));
}

int deleteValue(const char* path, const char* name) {
  std::unique_ptr<RegistryHandle> key;
  if (openKey(path, &key) != ERROR_SUCCESS) return kFailure;
  int code = key->deleteValue(name);
  if (code == ERROR_FILE_NOT_FOUND)
    return failure("the key " + quoted(path) + " has no value " + quoted(name));
  if (code != ERROR_SUCCESS)
    return failure("cannot delete " + quoted(name) + " in the key " + quoted(path), code);
  return 0;
}

int deleteKey(const char* path) {
  std::unique_ptr<RegistryHandle> key;
  if (openKey(path, &key) != ERROR_SUCCESS) return kFailure;
  // Only whether a first subkey exists matters, not its name. A longer name gives ERROR_MORE_DATA,
  // which proves the same, so two characters are enough.
  char name[2];
  std::size_t size = sizeof name;
  int code = key->enumKey(0, name, &size);
  if (code == ERROR_SUCCESS || code == ERROR_MORE_DATA) {
    return failure("the key " + quoted(path) + " has subkeys; delete them first");
  }
  // The handle is let go before the key is deleted by its path.
  key.reset();
  code = RegistryHandle::deleteKey(path);
  if (code != ERROR_SUCCESS) return failure("cannot delete the key " + quoted(path), code);
  return 0;
}

int run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  ProgramOptions options("mvreg", kUsage, kUsageError);
  // Options are looked for only before the command word, so a later operand such as the value "-5"
  // is taken as data.
  if (int status = options.optionsEndAtFirstOperand().answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  // Every command has at least one operand, so argv[1] and argv[2] exist from here on.
  if (argc < 3) return usageError();
  const std::string command = argv[1];
  // argc counts the program and the command too: set with its three operands makes 5. The number
  // also tells the two forms of delete, show and export apart, so "delete KEY NAME" (4) removes a
  // value and "delete KEY" (3) the key.
  if (command == "set" && argc == 5) return set(argv[2], argv[3], argv[4]);
  if (command == "get" && argc == 4) return get(argv[2], argv[3]);
  if (command == "list" && argc == 3) return list(argv[2]);
  if (command == "delete" && argc == 4) return deleteValue(argv[2], argv[3]);
  if (command == "delete" && argc == 3) return deleteKey(argv[2]);
  if (command == "show" && argc == 4) return show(environmentKey(argv[2], argv[3]));
  if (command == "show" && argc == 3) return show(argv[2]);
  if (command == "export" && argc == 5) return exportEnvironment(environmentKey(argv[2], argv[3]), argv[4]);
  if (command == "export" && argc == 4) return exportEnvironment(argv[2], argv[3]);
  return usageError();
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(argc, argv);
  // Output is buffered, so a full disk may show only when it is flushed. Without this check a
  // script could get status 0 for output that was lost.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mvreg: cannot write the output: %s\n", std::strerror(errno));
    return kFailure;
  }
  return status;
}
