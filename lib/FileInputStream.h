// A file read as a stream: home pages and the files a template names.
#ifndef MORVANE_LIB_FILEINPUTSTREAM_H_
#define MORVANE_LIB_FILEINPUTSTREAM_H_

#include "lib/FileInfo.h"
#include "lib/Stream.h"

class FileInputStream : public Stream {
 public:
  // Opens path for reading; throws the exceptions of FileInfo::openForReading, or of
  // openInSharedFolderForReading for a file of a shared folder.
  explicit FileInputStream(const char* path, FileInfo::Folder folder = FileInfo::OwnFolder);
  ~FileInputStream() override;

  const FileInfo& fileInfo() const { return fileInfo_; }

 private:
  FileInfo fileInfo_;
};

#endif  // MORVANE_LIB_FILEINPUTSTREAM_H_
