// A file written as a stream, created empty (an existing file is replaced): the copy of a home page.
#ifndef MORVANE_LIB_FILEOUTPUTSTREAM_H_
#define MORVANE_LIB_FILEOUTPUTSTREAM_H_

#include "lib/FileInfo.h"
#include "lib/Stream.h"

class FileOutputStream : public Stream {
 public:
  // Creates path for writing; throws the exceptions of FileInfo::openForWriting.
  explicit FileOutputStream(const char* path);
  ~FileOutputStream() override;

  const FileInfo& fileInfo() const { return fileInfo_; }

 private:
  FileInfo fileInfo_;
};

#endif  // MORVANE_LIB_FILEOUTPUTSTREAM_H_
