// mvreg: sets, prints, lists and deletes registry values and keys from the command line, for administrators
// and installation scripts (which set the product key's "LOCATION" with it).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "lib/ProgramOptions.h"
#include "lib/platform/Registry.h"

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

constexpr char kUsage[] =
    "Usage: mvreg set KEY NAME VALUE   store VALUE as the text value NAME of KEY, creating KEY\n"
    "       mvreg get KEY NAME         print the value NAME of KEY\n"
    "       mvreg list KEY             print the values of KEY, then its subkeys\n"
    "       mvreg delete KEY [NAME]    delete the value NAME of KEY, or KEY itself when it has no subkeys\n"
    "KEY is a path below HKEY_LOCAL_MACHINE with \"\\\" between its parts, for example\n"
    "\"Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1\"; \"\" is the top.\n"
    "Names ignore case. list writes one line per value (name, tab, type, tab, data) and then one per\n"
    "subkey (its name and \"\\\"). The registry is the folder $MORVANE_REGISTRY, else "
    "/var/lib/morvane/registry.\n";

int usageError() {
  std::fputs(kUsage, stderr);
  return kUsageError;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "mvreg: %s\n", message.c_str());
  return kFailure;
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

int failure(const std::string& what, int code) {
  return failure(what + ": " + registryErrorText(code) + " (error " + std::to_string(code) + ")");
}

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
  if (type == REG_SZ) return data.substr(0, data.find('\0'));
  if (type == REG_DWORD && data.size() == sizeof(std::uint32_t)) {
    std::uint32_t number;
    std::memcpy(&number, data.data(), sizeof number);
    return std::to_string(number);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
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
    code = key->queryValue(name, &type, nullptr, &size);
    if (code != ERROR_SUCCESS) break;
    data.resize(size);
    code = key->queryValue(name, &type, data.data(), &size);
  } while (code == ERROR_MORE_DATA);
  if (code == ERROR_FILE_NOT_FOUND)
    return failure("the key " + quoted(path) + " has no value " + quoted(name));
  if (code != ERROR_SUCCESS)
    return failure("cannot read " + quoted(name) + " in the key " + quoted(path), code);
  data.resize(size);
  std::printf("%s\n", shown(type, data).c_str());
  return 0;
}

int list(const char* path) {
  std::unique_ptr<RegistryHandle> key;
  if (openKey(path, &key) != ERROR_SUCCESS) return kFailure;
  std::string name(256, '\0');
  std::string data(4096, '\0');
  int code;
  for (int index = 0;;) {
    std::size_t nameSize = name.size();
    std::size_t dataSize = data.size();
    int type = 0;
    code = key->enumValue(index, name.data(), &nameSize, &type, data.data(), &dataSize);
    if (code == ERROR_MORE_DATA) {  // both sizes needed are known now
      if (nameSize > name.size()) name.resize(nameSize);
      if (dataSize > data.size()) data.resize(dataSize);
      continue;
    }
    if (code != ERROR_SUCCESS) break;
    std::printf("%s\t%s\t%s\n", name.c_str(), typeName(type).c_str(),
                shown(type, data.substr(0, dataSize)).c_str());
    ++index;
  }
  if (code != ERROR_NO_MORE_ITEMS) return failure("cannot list the values of the key " + quoted(path), code);
  for (int index = 0;;) {
    std::size_t nameSize = name.size();
    code = key->enumKey(index, name.data(), &nameSize);
    if (code == ERROR_MORE_DATA) {
      name.resize(nameSize);
      continue;
    }
    if (code != ERROR_SUCCESS) break;
    std::printf("%s\\\n", name.c_str());
    ++index;
  }
  if (code != ERROR_NO_MORE_ITEMS) return failure("cannot list the subkeys of the key " + quoted(path), code);
  return 0;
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
  char name[2];
  std::size_t size = sizeof name;
  int code = key->enumKey(0, name, &size);
  if (code == ERROR_SUCCESS || code == ERROR_MORE_DATA) {
    return failure("the key " + quoted(path) + " has subkeys; delete them first");
  }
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
  if (int status = options.optionsEndAtFirstOperand().answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  if (argc < 3) return usageError();
  const std::string command = argv[1];
  if (command == "set" && argc == 5) return set(argv[2], argv[3], argv[4]);
  if (command == "get" && argc == 4) return get(argv[2], argv[3]);
  if (command == "list" && argc == 3) return list(argv[2]);
  if (command == "delete" && argc == 4) return deleteValue(argv[2], argv[3]);
  if (command == "delete" && argc == 3) return deleteKey(argv[2]);
  return usageError();
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(argc, argv);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mvreg: cannot write the output: %s\n", std::strerror(errno));
    return kFailure;
  }
  return status;
}
