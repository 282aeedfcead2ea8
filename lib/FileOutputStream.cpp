// A file created for writing as a stream.
#include "lib/FileOutputStream.h"

#include <cerrno>
#include <cstring>

#include "lib/Exception.h"
#include "lib/platform/Socket.h"

FileOutputStream::FileOutputStream(const char* path, FileInfo::Folder folder) : fileInfo_(path) {
  setOutput(folder == FileInfo::SharedFolder ? fileInfo_.openInSharedFolderForWriting()
                                             : fileInfo_.openForWriting());
}

FileOutputStream::~FileOutputStream() { close(); }

void FileOutputStream::writeBytes(const char* data, std::size_t length) {
  // A file that is cut short (a full disk, a size limit) would pass for a complete one later.
  if (output() == nullptr || length == 0) return;
  if (!Socket::writeAll(fileno(output()), data, length)) throw IOException(std::strerror(errno));
}
