// Appending to a shared log file: open, lock the first byte (waiting while another process holds it), write,
// unlock, close, every time.
#include "lib/LogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "lib/Exception.h"
#include "lib/platform/FileDescriptor.h"

namespace {

// fcntl locks belong to the process, not to a descriptor, and closing any descriptor of a file drops them
// all: two threads of one process would pass each other's lock. They take turns here first.
std::mutex& processTurn() {
  static std::mutex turn;
  return turn;
}

bool lockFirstByte(int fd, short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof lock);
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  for (;;) {
    if (fcntl(fd, type == F_UNLCK ? F_SETLK : F_SETLKW, &lock) == 0) return true;
    if (errno == EINTR) continue;
    // The kernel saw a wait cycle with other processes' locks; the other side gives way in time.
    if (errno == EDEADLK) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    return false;
  }
}

}  // namespace

LogFile::LogFile(const char* path) : path_(path) {}

void LogFile::write(const String* text) { write(text != nullptr ? text->text() : nullptr); }

void LogFile::write(const char* text) {
  if (text == nullptr) text = "<NULL>";
  std::lock_guard<std::mutex> turn(processTurn());
  FileDescriptor file(::open(path_.text(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) throw CannotOpenLogFileException();
  if (!lockFirstByte(file.get(), F_WRLCK)) throw CannotLockFileException();
  // A descriptor has no buffer of its own: the text is in the file once write returns.
  writeFully(file.get(), text, std::strlen(text));
  lockFirstByte(file.get(), F_UNLCK);
}
