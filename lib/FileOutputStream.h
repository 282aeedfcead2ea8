// A file written as a stream, created empty (an existing file is replaced): the copy of a home page.
#ifndef MORVANE_LIB_FILEOUTPUTSTREAM_H_
#define MORVANE_LIB_FILEOUTPUTSTREAM_H_

#include "lib/FileInfo.h"
#include "lib/Stream.h"

class FileOutputStream : public Stream {
 public:
  // Creates path for writing; throws the exceptions of FileInfo::openForWriting, or of
  // openInSharedFolderForWriting for a file of a shared folder.
  explicit FileOutputStream(const char* path, FileInfo::Folder folder = FileInfo::OwnFolder);
  ~FileOutputStream() override;

  const FileInfo& fileInfo() const { return fileInfo_; }

 protected:
  // Throws IOException, with the system's text, when the file takes fewer bytes than given.
  void writeBytes(const char* data, std::size_t length) override;

 private:
  FileInfo fileInfo_;
};

#endif  // MORVANE_LIB_FILEOUTPUTSTREAM_H_
