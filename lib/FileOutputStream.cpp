// A file created for writing as a stream.
#include "lib/FileOutputStream.h"

FileOutputStream::FileOutputStream(const char* path) : fileInfo_(path) {
  setOutput(fileInfo_.openForWriting());
}

FileOutputStream::~FileOutputStream() { close(); }
