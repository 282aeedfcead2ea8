// A file opened for reading as a stream.
#include "lib/FileInputStream.h"

FileInputStream::FileInputStream(const char* path) : fileInfo_(path) { setInput(fileInfo_.openForReading()); }

FileInputStream::~FileInputStream() { close(); }
