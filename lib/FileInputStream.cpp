// A file opened for reading as a stream.
#include "lib/FileInputStream.h"

FileInputStream::FileInputStream(const char* path, FileInfo::Folder folder) : fileInfo_(path) {
  setInput(folder == FileInfo::SharedFolder ? fileInfo_.openInSharedFolderForReading()
                                            : fileInfo_.openForReading());
}

FileInputStream::~FileInputStream() { close(); }
