// Clearing the folder of temporary files through its own descriptor, so that an entry renamed or replaced
// meanwhile can never lead the deletion outside the folder.
#include "tools/morvanesvc/TempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

struct CloseDirectory {
  void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

void deletePlainFiles(const std::string& folder) {
  std::unique_ptr<DIR, CloseDirectory> directory(opendir(folder.c_str()));
  if (directory == nullptr) return;
  const int fd = dirfd(directory.get());
  while (const dirent* entry = readdir(directory.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat attributes;
    if (fstatat(fd, entry->d_name, &attributes, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(attributes.st_mode)) continue;
    unlinkat(fd, entry->d_name, 0);
  }
}
