// A path in the file system and what is known about it: whether it exists, whether it is a folder, and the
// opening of it that names each failure with its own exception.
#ifndef MORVANE_LIB_FILEINFO_H_
#define MORVANE_LIB_FILEINFO_H_

#include <cstdio>

#include "lib/Object.h"
#include "lib/String.h"

class FileInfo : public Object {
 public:
  // Where a file lies: a folder of this account's own, or one that other accounts write into as well.
  enum Folder { OwnFolder, SharedFolder };

  // A null path is a path that does not exist.
  explicit FileInfo(const char* path);

  // The path, or null when none was given.
  const char* path() const { return hasPath_ ? path_.text() : nullptr; }
  // False when the path is null or names nothing.
  bool exists() const;
  // True when the path names a folder.
  bool isDirectory() const;

  // The file opened for reading, or created empty (replacing an existing one) for writing, close-on-exec.
  // Throws FileNotFoundException ("No such file or directory"), NameIsDirectoryException ("Is a directory"),
  // TooManyOpenFilesException (EMFILE), PermissionDeniedException (EACCES) or IOException for any other
  // failure, each with the system's text of the error as its message.
  std::FILE* openForReading() const;
  std::FILE* openForWriting() const;

  // The same for a file of a folder that other accounts write into as well (TEMP), where a planted link or a
  // special file must not turn a read or a write into one of some other file. Reading follows no symbolic
  // link and takes a regular file only (IOException otherwise). Writing first removes what stands at the
  // path, the link and not what it points to, and then creates the file afresh, so that a name that comes
  // back in between fails instead of being written through; the file is readable by owner and group.
  std::FILE* openInSharedFolderForReading() const;
  std::FILE* openInSharedFolderForWriting() const;

 private:
  String path_;
  bool hasPath_;
};

#endif  // MORVANE_LIB_FILEINFO_H_
