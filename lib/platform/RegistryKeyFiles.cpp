// Lock file, value file and name file of a key directory.
#include "lib/platform/RegistryKeyFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "lib/platform/Registry.h"
#include "lib/platform/RegistryNames.h"

const char kRegistryLockFile[] = ".lock";
const char kRegistryValueFile[] = ".values";
const char kRegistryValueFileNew[] = ".values.new";
const char kRegistryNameFile[] = ".name";
const char kRegistryKeyBeingMade[] = ".newkey";

namespace {

// Reads the whole regular file fd holds, refusing more than limit bytes; false with *problem on failure.
bool readAll(int fd, std::size_t limit, std::string* bytes, std::string* problem) {
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *problem = std::string("cannot examine it: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *problem = "it is not a regular file";
    return false;
  }
  bytes->clear();
  char buffer[8192];
  while (true) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *problem = std::string("cannot read it: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (bytes->size() + static_cast<std::size_t>(got) > limit) {
      *problem = "it is larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    bytes->append(buffer, static_cast<std::size_t>(got));
  }
}

void reportDamage(const std::string& file, const std::string& problem) {
  std::fprintf(stderr, "registry: damaged file %s: %s; its contents are not used\n", file.c_str(),
               problem.c_str());
}

// Creates name in keyFd with exactly mode, replacing what a crashed writer may have left, and writes bytes to
// it, synced. The caller renames it into place or removes it.
int writeAside(int keyFd, const char* name, bool restricted, const std::string& bytes) {
  mode_t mode = registryFileMode(restricted);
  FileDescriptor file(openat(keyFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (!file.valid()) return registryErrorOf(errno, ERROR_KEY_DELETED);
  int code = registryAdoptModes(file.get(), keyFd, mode);
  if (code == ERROR_SUCCESS &&
      (!writeFully(file.get(), bytes.data(), bytes.size()) || fsync(file.get()) != 0)) {
    code = registryErrorOf(errno, ERROR_KEY_DELETED);
  }
  if (code == ERROR_SUCCESS && close(file.release()) != 0) code = registryErrorOf(errno, ERROR_KEY_DELETED);
  if (code != ERROR_SUCCESS) unlinkat(keyFd, name, 0);
  return code;
}

// Puts the file written aside in place of target and makes the rename itself durable.
int renameIntoPlace(int keyFd, const char* aside, const char* target) {
  if (renameat(keyFd, aside, keyFd, target) != 0) {
    int code = registryErrorOf(errno, ERROR_KEY_DELETED);
    unlinkat(keyFd, aside, 0);
    return code;
  }
  if (fsync(keyFd) != 0) return registryErrorOf(errno, ERROR_KEY_DELETED);
  return ERROR_SUCCESS;
}

}  // namespace

int registryErrorOf(int error, int ifMissing) {
  switch (error) {
    case ENOENT:
      return ifMissing;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOTDIR:
    case ELOOP:  // a symbolic link planted in the tree is not a key
      return ERROR_FILE_NOT_FOUND;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

mode_t registryDirectoryMode(bool restricted) { return restricted ? 0750 : 0755; }
mode_t registryFileMode(bool restricted) { return restricted ? 0640 : 0644; }

int registryAdoptModes(int fd, int parentFd, mode_t mode) {
  struct stat parent, own;
  if (fstat(parentFd, &parent) == 0) {
    if (fstat(fd, &own) == 0 && own.st_gid != parent.st_gid) {
      (void)fchown(fd, static_cast<uid_t>(-1), parent.st_gid);
    }
    // Below a folder closed to other accounts, what is made is closed to them too.
    if ((parent.st_mode & S_IRWXO) == 0) mode &= ~static_cast<mode_t>(S_IRWXO);
  }
  if (fchmod(fd, mode) != 0) return registryErrorOf(errno, ERROR_KEY_DELETED);
  return ERROR_SUCCESS;
}

int lockRegistryKey(int keyFd, bool restricted, FileDescriptor* lock) {
  mode_t mode = registryFileMode(restricted);
  FileDescriptor file(
      openat(keyFd, kRegistryLockFile, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
  if (file.valid()) {
    int code = registryAdoptModes(file.get(), keyFd, mode);
    if (code != ERROR_SUCCESS) return code;
  } else if (errno == EEXIST) {
    file = FileDescriptor(openat(keyFd, kRegistryLockFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!file.valid()) return registryErrorOf(errno, ERROR_KEY_DELETED);
  // flock, not fcntl: its locks belong to the open file, so they also keep threads of one process apart.
  while (flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return registryErrorOf(errno, ERROR_KEY_DELETED);
  }
  *lock = std::move(file);
  return ERROR_SUCCESS;
}

int readRegistryValues(int keyFd, const std::string& directory, std::vector<RegistryValue>* values) {
  values->clear();
  FileDescriptor file(openat(keyFd, kRegistryValueFile, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) {
    if (errno == ENOENT) return ERROR_SUCCESS;
    if (errno != ELOOP) return registryErrorOf(errno, ERROR_SUCCESS);
  }
  std::string path = directory + "/" + kRegistryValueFile;
  std::string bytes, problem;
  if (!file.valid()) {
    problem = "it is a symbolic link";
  } else if (readAll(file.get(), kRegistryMaxValueFile, &bytes, &problem) &&
             parseRegistryValues(bytes, values, &problem)) {
    return ERROR_SUCCESS;
  }
  values->clear();
  reportDamage(path, problem);
  return ERROR_REGISTRY_CORRUPT;
}

int writeRegistryValues(int keyFd, bool restricted, const std::vector<RegistryValue>& values) {
  std::string bytes = serializeRegistryValues(values);
  if (bytes.size() > kRegistryMaxValueFile) return ERROR_INVALID_PARAMETER;  // it could not be read back
  int code = writeAside(keyFd, kRegistryValueFileNew, restricted, bytes);
  if (code != ERROR_SUCCESS) return code;
  return renameIntoPlace(keyFd, kRegistryValueFileNew, kRegistryValueFile);
}

int writeRegistryKeyName(int keyFd, bool restricted, const std::string& name) {
  return writeAside(keyFd, kRegistryNameFile, restricted, name);
}

std::string readRegistryKeyName(int parentFd, const std::string& parentDirectory,
                                const std::string& directoryName, const std::string& folded) {
  std::string relative = directoryName + "/" + kRegistryNameFile;  // directoryName never holds "/" or ".."
  FileDescriptor file(openat(parentFd, relative.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file.valid()) return folded;  // a key made by hand, or one this user may not look into
  std::string spelling, problem;
  if (readAll(file.get(), 4096, &spelling, &problem) && !registryNamesEqual(spelling, folded)) {
    problem = "it names \"" + spelling + "\", not the key \"" + folded + "\"";
  }
  if (!problem.empty()) {
    reportDamage(parentDirectory + "/" + relative, problem);
    return folded;
  }
  return spelling;
}
