// The registry of this platform: a tree of keys below a root folder ($MORVANE_REGISTRY, else
// /var/lib/morvane/registry), each key a directory and its typed values kept in one file in it. Paths are
// relative to the root (HKEY_LOCAL_MACHINE), segments separated by "\\"; key and value names compare without
// regard to ASCII case and keep the spelling they were created with. Operations return Windows error codes.
//
// Every change is atomic (written aside, synced and renamed into place) and serialised per key by a lock
// file, so that several processes may write one key at once without losing a value. Keys below the
// environments' root are created readable by owner and group only (0750 directories, 0640 files), since they
// may hold a database password; all others are readable by everyone (0755, 0644).
#ifndef MORVANE_LIB_PLATFORM_REGISTRY_H_
#define MORVANE_LIB_PLATFORM_REGISTRY_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "lib/platform/FileDescriptor.h"
#include "lib/platform/RegistryLayout.h"
#include "lib/platform/RegistryValues.h"

// Value types.
constexpr int REG_SZ = 1;     // NUL-terminated text
constexpr int REG_DWORD = 4;  // 32-bit number, 4 bytes in the machine's order

// Results.
constexpr int ERROR_SUCCESS = 0;
constexpr int ERROR_FILE_NOT_FOUND = 2;  // no such key or value
constexpr int ERROR_ACCESS_DENIED = 5;   // no permission, or a key with subkeys to delete
constexpr int ERROR_INVALID_PARAMETER = 87;
constexpr int ERROR_FILENAME_EXCED_RANGE = 206;  // a key name too long for the file system
constexpr int ERROR_MORE_DATA = 234;             // a buffer too small; the size needed is returned
constexpr int ERROR_NO_MORE_ITEMS = 259;         // an index past the last value or subkey
constexpr int ERROR_REGISTRY_CORRUPT = 1015;     // a damaged value file (reported on standard error)
constexpr int ERROR_REGISTRY_IO_FAILED = 1016;   // any other failure of the file system
constexpr int ERROR_KEY_DELETED = 1018;          // the key was deleted while it was open

// The folder that holds the tree: $MORVANE_REGISTRY when set and not empty, else /var/lib/morvane/registry.
std::string registryRoot();

// A short English text for a result code ("no such key or value", ...), for messages of the tools.
const char* registryErrorText(int code);

// An open key. It stays bound to the key it was opened on: when that key is deleted, changes through the
// handle fail with ERROR_KEY_DELETED and reads find nothing.
class RegistryHandle {
 public:
  ~RegistryHandle();
  RegistryHandle(const RegistryHandle&) = delete;
  RegistryHandle& operator=(const RegistryHandle&) = delete;

  // Opens an existing key; "" (or null) is the root. ERROR_FILE_NOT_FOUND when a segment is missing or empty.
  static int open(const char* path, std::unique_ptr<RegistryHandle>* key);
  // Opens the key, creating it and every missing key above it (and the root folder) first.
  static int create(const char* path, std::unique_ptr<RegistryHandle>* key);
  // Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some, or for the root).
  static int deleteKey(const char* path);

  // Stores size bytes of data as the value name (null or "" is the key's unnamed value). A new value goes
  // after the others; an existing one (any case) keeps its place and its spelling.
  int setValue(const char* name, int type, const void* data, std::size_t size);
  // Reads the value name. type may be null. With data null only *size is set; otherwise *size gives the
  // buffer's size on the way in and the data's size on the way out, ERROR_MORE_DATA when it does not fit.
  int queryValue(const char* name, int* type, void* data, std::size_t* size) const;
  // Every value of the key in creation order, read at once.
  int readValues(std::vector<RegistryValue>* values) const;
  // The value at index in creation order. *nameSize is the name buffer's size with room for the NUL on the
  // way in and the name's length without it on the way out; data and *dataSize as for queryValue. When
  // either buffer is too small: ERROR_MORE_DATA, with the sizes needed in *nameSize (counting the NUL) and
  // *dataSize.
  int enumValue(int index, char* name, std::size_t* nameSize, int* type, void* data,
                std::size_t* dataSize) const;
  // The subkey at index in alphabetical order (ignoring case), spelt as created; *nameSize as for enumValue.
  int enumKey(int index, char* name, std::size_t* nameSize) const;
  int deleteValue(const char* name);

  // The key's path as it was asked for, and the directory that holds it (for messages).
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }
  // What changes with every change to the key's values (the value file is replaced whole on each): its
  // identity, size and modification time as one text; empty while the key has no values. A caller that keeps
  // the values compares it with stampOfValues(directory()) later, which needs no open key.
  std::string valuesStamp() const { return stampOfValues(directory_); }
  static std::string stampOfValues(const std::string& directory);

 private:
  RegistryHandle(FileDescriptor fd, std::string path, std::string directory, bool restricted);

  FileDescriptor fd_;  // the key's directory, opened O_DIRECTORY
  std::string path_;
  std::string directory_;
  bool restricted_;  // an environment key: created owner-and-group only
};

#endif  // MORVANE_LIB_PLATFORM_REGISTRY_H_
