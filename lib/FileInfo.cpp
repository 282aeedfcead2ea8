// What stat says about a path, and opening it with each failure mapped to the exception that names it.
#include "lib/FileInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/Exception.h"
#include "lib/platform/FileDescriptor.h"

namespace {

[[noreturn]] void throwOpenFailure(int error) {
  const char* text = std::strerror(error);
  switch (error) {
    case ENOENT:
      throw FileNotFoundException(text);
    case EISDIR:
      throw NameIsDirectoryException(text);
    case EMFILE:
      throw TooManyOpenFilesException(text);
    case EACCES:
      throw PermissionDeniedException(text);
    default:
      throw IOException(text);
  }
}

std::FILE* openFile(const char* path, int flags, const char* mode, mode_t permissions = 0666,
                    bool regularOnly = false) {
  if (path == nullptr) throwOpenFailure(ENOENT);
  FileDescriptor descriptor;
  do {
    descriptor = FileDescriptor(::open(path, flags | O_CLOEXEC, permissions));
  } while (!descriptor.valid() && errno == EINTR);
  // A symbolic link refused by O_NOFOLLOW reports ELOOP, which would read as a puzzle.
  if (!descriptor.valid() && errno == ELOOP && (flags & O_NOFOLLOW) != 0)
    throw IOException("Is a symbolic link");
  if (!descriptor.valid()) throwOpenFailure(errno);
  // A folder opens for reading here; it is still no file to read.
  struct stat status;
  if (fstat(descriptor.get(), &status) == 0 && S_ISDIR(status.st_mode)) throwOpenFailure(EISDIR);
  if (regularOnly && (fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)))
    throw IOException("Is no regular file");
  std::FILE* file = fdopen(descriptor.get(), mode);
  if (file == nullptr) throwOpenFailure(errno);
  descriptor.release();  // the FILE has it now
  return file;
}

}  // namespace

FileInfo::FileInfo(const char* path) : path_(path), hasPath_(path != nullptr) {}

bool FileInfo::exists() const {
  if (!hasPath_) return false;
  struct stat status;
  if (stat(path_.text(), &status) == 0) return true;
  // A path through something that is no folder names nothing either.
  return errno != ENOENT && errno != ENOTDIR;
}

bool FileInfo::isDirectory() const {
  if (!hasPath_) return false;
  struct stat status;
  return stat(path_.text(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::FILE* FileInfo::openForReading() const { return openFile(path(), O_RDONLY, "r"); }

std::FILE* FileInfo::openForWriting() const { return openFile(path(), O_WRONLY | O_CREAT | O_TRUNC, "w"); }

std::FILE* FileInfo::openInSharedFolderForReading() const {
  // O_NONBLOCK keeps a planted FIFO from holding the reader; it does not change how a regular file reads.
  std::FILE* file = openFile(path(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, "r", 0, true);
  int flags = fcntl(fileno(file), F_GETFL);
  if (flags >= 0) fcntl(fileno(file), F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

std::FILE* FileInfo::openInSharedFolderForWriting() const {
  if (path() != nullptr && ::unlink(path()) != 0 && errno != ENOENT) throwOpenFailure(errno);
  return openFile(path(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, "w", 0640);
}
