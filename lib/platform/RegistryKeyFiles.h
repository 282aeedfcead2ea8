// The files inside a key's directory: the lock file that serialises changes to the key, the value file, and
// the file that keeps the key name as it was spelt. Also the error mapping that the registry layer shares.
// All names are relative to a key directory opened O_DIRECTORY.
#ifndef MORVANE_LIB_PLATFORM_REGISTRYKEYFILES_H_
#define MORVANE_LIB_PLATFORM_REGISTRYKEYFILES_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "lib/platform/FileDescriptor.h"
#include "lib/platform/RegistryValues.h"

// The entries of a key directory besides its subkeys; all start with "." so that no key name can take them.
extern const char kRegistryLockFile[];
extern const char kRegistryValueFile[];
extern const char kRegistryValueFileNew[];  // the next value file, while it is written
extern const char kRegistryNameFile[];
extern const char kRegistryKeyBeingMade[];  // a subkey directory while it is built

// The result code of a failed system call's errno; ENOENT gives ifMissing, since what is missing depends on
// the caller (a key, a value, or the key itself after a deletion).
int registryErrorOf(int error, int ifMissing);

// Modes of what the registry creates: owner and group only for environment keys, everyone otherwise.
mode_t registryDirectoryMode(bool restricted);
mode_t registryFileMode(bool restricted);

// Gives a new file or directory exactly mode, whatever the umask, less the other accounts' rights where the
// directory it lies in grants them none, and the group of that directory, so that the servers' group can
// read what an administrator wrote (best effort: kept when not permitted).
int registryAdoptModes(int fd, int parentFd, mode_t mode);

// Takes the lock of the key in keyFd, waiting while another thread or process holds it, until *lock closes.
int lockRegistryKey(int keyFd, bool restricted, FileDescriptor* lock);

// Reads the key's values; none when it has no value file. A damaged file is reported on standard error,
// naming it, and gives ERROR_REGISTRY_CORRUPT.
int readRegistryValues(int keyFd, const std::string& directory, std::vector<RegistryValue>* values);
// Replaces the value file: written aside, synced, renamed over the old one. The caller holds the lock.
int writeRegistryValues(int keyFd, bool restricted, const std::vector<RegistryValue>& values);

// Writes the name file of a new key directory.
int writeRegistryKeyName(int keyFd, bool restricted, const std::string& name);
// The spelling kept in the name file of subkey directoryName, or folded when the file is missing or does
// not match (a damaged one is reported on standard error).
std::string readRegistryKeyName(int parentFd, const std::string& parentDirectory,
                                const std::string& directoryName, const std::string& folded);

#endif  // MORVANE_LIB_PLATFORM_REGISTRYKEYFILES_H_
