// Keys as directories: finding them by path, creating them atomically under their parent's lock, listing and
// deleting them, and the value operations of an open key.
#include "lib/platform/Registry.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/platform/RegistryKeyFiles.h"
#include "lib/platform/RegistryNames.h"
#include "lib/platform/RegistryValues.h"

namespace {

constexpr char kDefaultRoot[] = "/var/lib/morvane/registry";
constexpr char kKeyBeingDeleted[] = ".deleting";  // a key's directory between detaching and removal
constexpr int kAttempts = 5;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// A fresh listing of the directory fd stands for, with its own read position.
Dir openListing(int fd, const char* name) {
  int own = openat(fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (own < 0) return nullptr;
  DIR* dir = fdopendir(own);
  if (dir == nullptr) close(own);
  return Dir(dir);
}

bool isDirectory(int parentFd, const dirent* entry) {
  if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_DIR;
  struct stat info;
  return fstatat(parentFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool isDotOrDotDot(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Removes name in parentFd and everything below it; nothing to do when it is not there.
int removeTree(int parentFd, const char* name) {
  Dir dir = openListing(parentFd, name);
  if (dir == nullptr) {
    if (errno == ENOENT) return ERROR_SUCCESS;
    if (errno != ENOTDIR && errno != ELOOP) return registryErrorOf(errno, ERROR_SUCCESS);
    return unlinkat(parentFd, name, 0) == 0 ? ERROR_SUCCESS : registryErrorOf(errno, ERROR_SUCCESS);
  }
  while (dirent* entry = readdir(dir.get())) {
    if (isDotOrDotDot(entry->d_name)) continue;
    int code = isDirectory(dirfd(dir.get()), entry) ? removeTree(dirfd(dir.get()), entry->d_name)
                                                    : (unlinkat(dirfd(dir.get()), entry->d_name, 0) == 0
                                                           ? ERROR_SUCCESS
                                                           : registryErrorOf(errno, ERROR_SUCCESS));
    if (code != ERROR_SUCCESS) return code;
  }
  if (unlinkat(parentFd, name, AT_REMOVEDIR) != 0) return registryErrorOf(errno, ERROR_SUCCESS);
  return ERROR_SUCCESS;
}

// True when the first depth segments lie at or below the environments' root.
bool isEnvironmentKey(const std::vector<std::string>& segments, std::size_t depth) {
  static const std::vector<std::string> root = splitRegistryPath(kRegistryEnvironmentsRoot);
  if (depth < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (!registryNamesEqual(segments[i], root[i])) return false;
  }
  return true;
}

// Creates the root folder and the folders above it that are missing; the root is readable by all, as the
// product key in it is.
void makeRoot(const std::string& root) {
  for (std::string::size_type slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
    std::string prefix = root.substr(0, slash);
    if (mkdir(prefix.c_str(), 0755) == 0) chmod(prefix.c_str(), 0755);
    if (slash == std::string::npos) return;
  }
}

int openRoot(bool create, FileDescriptor* fd) {
  std::string root = registryRoot();
  *fd = FileDescriptor(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd->valid() && errno == ENOENT && create) {
    makeRoot(root);
    *fd = FileDescriptor(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  return fd->valid() ? ERROR_SUCCESS : registryErrorOf(errno, ERROR_FILE_NOT_FOUND);
}

// Makes the subkey name (directory encoded) of the key in parentFd, unless another writer made it first:
// built complete with its modes and name file under a temporary name, then renamed into place, all under the
// parent's lock, so that a key appears whole and only once whatever the case it is asked for in.
int createSubkey(int parentFd, bool parentRestricted, bool restricted, const std::string& encoded,
                 const std::string& name) {
  FileDescriptor lock;
  int code = lockRegistryKey(parentFd, parentRestricted, &lock);
  if (code != ERROR_SUCCESS) return code;
  struct stat info;
  if (fstatat(parentFd, encoded.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return ERROR_SUCCESS;
  // What lies under the temporary name was left by a creator that died: only the lock holder builds there.
  code = removeTree(parentFd, kRegistryKeyBeingMade);
  if (code != ERROR_SUCCESS) return code;
  if (mkdirat(parentFd, kRegistryKeyBeingMade, 0700) != 0) return registryErrorOf(errno, ERROR_KEY_DELETED);
  FileDescriptor key(
      openat(parentFd, kRegistryKeyBeingMade, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  code = key.valid() ? registryAdoptModes(key.get(), parentFd, registryDirectoryMode(restricted))
                     : registryErrorOf(errno, ERROR_KEY_DELETED);
  if (code == ERROR_SUCCESS) code = writeRegistryKeyName(key.get(), restricted, name);
  if (code == ERROR_SUCCESS && fsync(key.get()) != 0) code = registryErrorOf(errno, ERROR_KEY_DELETED);
  if (code == ERROR_SUCCESS && renameat(parentFd, kRegistryKeyBeingMade, parentFd, encoded.c_str()) != 0) {
    code = registryErrorOf(errno, ERROR_KEY_DELETED);
  }
  if (code != ERROR_SUCCESS) {
    removeTree(parentFd, kRegistryKeyBeingMade);
    return code;
  }
  return fsync(parentFd) == 0 ? ERROR_SUCCESS : registryErrorOf(errno, ERROR_KEY_DELETED);
}

// Opens the key made of the first depth segments, creating what is missing when create is set.
int openPath(const std::vector<std::string>& segments, std::size_t depth, bool create, FileDescriptor* fd,
             std::string* directory) {
  int code = openRoot(create, fd);
  if (code != ERROR_SUCCESS) return code;
  *directory = registryRoot();
  for (std::size_t i = 0; i < depth; ++i) {
    if (segments[i].empty()) return create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND;
    std::string encoded = encodeKeyName(segments[i]);
    FileDescriptor next(openat(fd->get(), encoded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!next.valid() && errno == ENOENT && create) {
      code = createSubkey(fd->get(), isEnvironmentKey(segments, i), isEnvironmentKey(segments, i + 1),
                          encoded, segments[i]);
      if (code != ERROR_SUCCESS) return code;
      next =
          FileDescriptor(openat(fd->get(), encoded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    }
    if (!next.valid()) return registryErrorOf(errno, create ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND);
    *fd = std::move(next);
    *directory += "/" + encoded;
  }
  return ERROR_SUCCESS;
}

// True when the key directory holds nothing but its own files and leftovers of interrupted operations.
int checkDeletable(int keyFd) {
  Dir dir = openListing(keyFd, ".");
  if (dir == nullptr) return registryErrorOf(errno, ERROR_KEY_DELETED);
  const char* own[] = {kRegistryLockFile, kRegistryValueFile,    kRegistryValueFileNew,
                       kRegistryNameFile, kRegistryKeyBeingMade, kKeyBeingDeleted};
  while (dirent* entry = readdir(dir.get())) {
    if (isDotOrDotDot(entry->d_name)) continue;
    bool known = std::any_of(std::begin(own), std::end(own),
                             [entry](const char* name) { return std::strcmp(name, entry->d_name) == 0; });
    if (!known) return ERROR_ACCESS_DENIED;  // a subkey, or something the registry did not put there
  }
  return ERROR_SUCCESS;
}

int copyOut(const std::string& bytes, void* buffer, std::size_t* size) {
  if (size == nullptr) return buffer == nullptr ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  if (buffer == nullptr) {
    *size = bytes.size();
    return ERROR_SUCCESS;
  }
  bool fits = *size >= bytes.size();
  *size = bytes.size();
  if (!fits) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

int copyName(const std::string& name, char* buffer, std::size_t* size) {
  if (buffer == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  if (*size < name.size() + 1) {
    *size = name.size() + 1;
    return ERROR_MORE_DATA;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = name.size();
  return ERROR_SUCCESS;
}

}  // namespace

std::string registryRoot() {
  const char* root = std::getenv("MORVANE_REGISTRY");
  return (root != nullptr && *root != '\0') ? root : kDefaultRoot;
}

const char* registryErrorText(int code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "success";
    case ERROR_FILE_NOT_FOUND:
      return "no such key or value";
    case ERROR_ACCESS_DENIED:
      return "access denied (no permission, or the key has subkeys)";
    case ERROR_INVALID_PARAMETER:
      return "invalid name, type or size";
    case ERROR_FILENAME_EXCED_RANGE:
      return "key name too long";
    case ERROR_MORE_DATA:
      return "more data than the buffer holds";
    case ERROR_NO_MORE_ITEMS:
      return "no more items";
    case ERROR_REGISTRY_CORRUPT:
      return "the key's value file is damaged";
    case ERROR_REGISTRY_IO_FAILED:
      return "the registry's files could not be read or written";
    case ERROR_KEY_DELETED:
      return "the key was deleted";
    default:
      return "unknown error";
  }
}

RegistryHandle::RegistryHandle(FileDescriptor fd, std::string path, std::string directory, bool restricted)
    : fd_(std::move(fd)), path_(std::move(path)), directory_(std::move(directory)), restricted_(restricted) {}

RegistryHandle::~RegistryHandle() = default;

std::string RegistryHandle::stampOfValues(const std::string& directory) {
  struct stat status;
  if (::stat((directory + "/" + kRegistryValueFile).c_str(), &status) != 0) return "";
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + ":" +
         std::to_string(status.st_size) + ":" + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec);
}

int RegistryHandle::open(const char* path, std::unique_ptr<RegistryHandle>* key) {
  std::string text = path == nullptr ? "" : path;
  std::vector<std::string> segments = splitRegistryPath(text);
  FileDescriptor fd;
  std::string directory;
  int code = openPath(segments, segments.size(), false, &fd, &directory);
  if (code != ERROR_SUCCESS) return code;
  key->reset(new RegistryHandle(std::move(fd), text, directory, isEnvironmentKey(segments, segments.size())));
  return ERROR_SUCCESS;
}

int RegistryHandle::create(const char* path, std::unique_ptr<RegistryHandle>* key) {
  std::string text = path == nullptr ? "" : path;
  std::vector<std::string> segments = splitRegistryPath(text);
  FileDescriptor fd;
  std::string directory;
  int code = ERROR_KEY_DELETED;
  // A key on the way can vanish under a concurrent deletion; the walk then starts again from the root.
  for (int attempt = 0; attempt < kAttempts && code == ERROR_KEY_DELETED; ++attempt) {
    code = openPath(segments, segments.size(), true, &fd, &directory);
  }
  if (code != ERROR_SUCCESS) return code;
  key->reset(new RegistryHandle(std::move(fd), text, directory, isEnvironmentKey(segments, segments.size())));
  return ERROR_SUCCESS;
}

int RegistryHandle::deleteKey(const char* path) {
  std::vector<std::string> segments = splitRegistryPath(path == nullptr ? "" : path);
  if (segments.empty()) return ERROR_ACCESS_DENIED;  // the root stays
  std::size_t depth = segments.size() - 1;
  FileDescriptor parent;
  std::string directory;
  int code = openPath(segments, depth, false, &parent, &directory);
  if (code != ERROR_SUCCESS) return code;
  if (segments[depth].empty()) return ERROR_FILE_NOT_FOUND;
  std::string encoded = encodeKeyName(segments[depth]);

  // The parent's lock keeps creators of keys beside this one away from the temporary names; the key's own
  // lock waits for its writers and keeps new subkeys out while it is checked.
  FileDescriptor parentLock, keyLock;
  code = lockRegistryKey(parent.get(), isEnvironmentKey(segments, depth), &parentLock);
  if (code != ERROR_SUCCESS) return code;
  FileDescriptor key(openat(parent.get(), encoded.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!key.valid()) return registryErrorOf(errno, ERROR_FILE_NOT_FOUND);
  code = lockRegistryKey(key.get(), isEnvironmentKey(segments, depth + 1), &keyLock);
  if (code == ERROR_SUCCESS) code = checkDeletable(key.get());
  if (code == ERROR_SUCCESS) code = removeTree(parent.get(), kKeyBeingDeleted);
  // Detached first, so that the key is gone at once for everyone who looks it up; then removed. A writer that
  // had the key open before fails when it finds the directory gone.
  if (code == ERROR_SUCCESS && renameat(parent.get(), encoded.c_str(), parent.get(), kKeyBeingDeleted) != 0) {
    code = registryErrorOf(errno, ERROR_FILE_NOT_FOUND);
  }
  if (code != ERROR_SUCCESS) return code;
  // The key's lock is kept until its directory is gone, so that a writer waiting for it finds the key
  // deleted. One that opened the key before may still slip a file in while it is removed: then remove again.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    code = removeTree(parent.get(), kKeyBeingDeleted);
    if (code != ERROR_REGISTRY_IO_FAILED) break;
  }
  if (fsync(parent.get()) != 0 && code == ERROR_SUCCESS) code = registryErrorOf(errno, ERROR_SUCCESS);
  return code;
}

int RegistryHandle::setValue(const char* name, int type, const void* data, std::size_t size) {
  std::string valueName = name == nullptr ? "" : name;
  if (type < 0 || valueName.size() > kRegistryMaxValueName || size > kRegistryMaxValueData ||
      (data == nullptr && size > 0)) {
    return ERROR_INVALID_PARAMETER;
  }
  FileDescriptor lock;
  int code = lockRegistryKey(fd_.get(), restricted_, &lock);
  std::vector<RegistryValue> values;
  if (code == ERROR_SUCCESS) code = readRegistryValues(fd_.get(), directory_, &values);
  if (code != ERROR_SUCCESS) return code;  // a damaged file is left for the administrator, not overwritten
  std::string bytes(static_cast<const char*>(data), size);
  auto existing = std::find_if(values.begin(), values.end(), [&valueName](const RegistryValue& value) {
    return registryNamesEqual(value.name, valueName);
  });
  if (existing != values.end()) {
    existing->type = type;
    existing->data = std::move(bytes);
  } else {
    values.push_back(RegistryValue{valueName, type, std::move(bytes)});
  }
  return writeRegistryValues(fd_.get(), restricted_, values);
}

int RegistryHandle::queryValue(const char* name, int* type, void* data, std::size_t* size) const {
  std::vector<RegistryValue> values;
  int code = readRegistryValues(fd_.get(), directory_, &values);
  if (code != ERROR_SUCCESS) return code;
  const RegistryValue* value = findRegistryValue(values, name == nullptr ? "" : name);
  if (value == nullptr) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = value->type;
  return copyOut(value->data, data, size);
}

int RegistryHandle::readValues(std::vector<RegistryValue>* values) const {
  return readRegistryValues(fd_.get(), directory_, values);
}

int RegistryHandle::enumValue(int index, char* name, std::size_t* nameSize, int* type, void* data,
                              std::size_t* dataSize) const {
  if (name == nullptr || nameSize == nullptr || index < 0) return ERROR_INVALID_PARAMETER;
  std::vector<RegistryValue> values;
  int code = readRegistryValues(fd_.get(), directory_, &values);
  if (code != ERROR_SUCCESS) return code;
  if (static_cast<std::size_t>(index) >= values.size()) return ERROR_NO_MORE_ITEMS;
  const RegistryValue& value = values[static_cast<std::size_t>(index)];
  if (type != nullptr) *type = value.type;
  int nameCode = copyName(value.name, name, nameSize);
  int dataCode = copyOut(value.data, data, dataSize);
  return nameCode != ERROR_SUCCESS ? nameCode : dataCode;
}

int RegistryHandle::enumKey(int index, char* name, std::size_t* nameSize) const {
  if (name == nullptr || nameSize == nullptr || index < 0) return ERROR_INVALID_PARAMETER;
  Dir dir = openListing(fd_.get(), ".");
  if (dir == nullptr) return registryErrorOf(errno, ERROR_KEY_DELETED);
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;  // the key's own files; no key name encodes to a leading "."
    std::string folded;
    if (!decodeKeyName(entry->d_name, &folded) || !isDirectory(fd_.get(), entry)) {
      std::fprintf(stderr, "registry: %s/%s is not a key; it is left out\n", directory_.c_str(),
                   entry->d_name);
      continue;
    }
    names.push_back(readRegistryKeyName(fd_.get(), directory_, entry->d_name, folded));
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return compareRegistryNames(a, b) < 0; });
  if (static_cast<std::size_t>(index) >= names.size()) return ERROR_NO_MORE_ITEMS;
  return copyName(names[static_cast<std::size_t>(index)], name, nameSize);
}

int RegistryHandle::deleteValue(const char* name) {
  FileDescriptor lock;
  int code = lockRegistryKey(fd_.get(), restricted_, &lock);
  std::vector<RegistryValue> values;
  if (code == ERROR_SUCCESS) code = readRegistryValues(fd_.get(), directory_, &values);
  if (code != ERROR_SUCCESS) return code;
  std::string valueName = name == nullptr ? "" : name;
  auto existing = std::find_if(values.begin(), values.end(), [&valueName](const RegistryValue& value) {
    return registryNamesEqual(value.name, valueName);
  });
  if (existing == values.end()) return ERROR_FILE_NOT_FOUND;
  values.erase(existing);
  return writeRegistryValues(fd_.get(), restricted_, values);
}
