// Appending to a shared log file: lock the first byte (waiting while another process holds it), write,
// unlock; the descriptor is opened at the first write and kept.
#include "lib/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "lib/Exception.h"

namespace {

constexpr std::chrono::seconds kPathCheckInterval(1);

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
  if (!file_.valid() || isStale()) open();
  if (!lockFirstByte(file_.get(), F_WRLCK)) throw CannotLockFileException();
  // A descriptor has no buffer of its own: the text is in the file once write returns.
  writeFully(file_.get(), text, std::strlen(text));
  lockFirstByte(file_.get(), F_UNLCK);
}

bool LogFile::isStale() {
  struct stat status;
  if (fstat(file_.get(), &status) != 0 || status.st_nlink == 0) return true;
  auto now = std::chrono::steady_clock::now();
  if (now - pathCheckedAt_ < kPathCheckInterval) return false;
  pathCheckedAt_ = now;
  return stat(path_.text(), &status) != 0 || status.st_dev != device_ || status.st_ino != inode_;
}

void LogFile::open() {
  file_ = FileDescriptor(::open(path_.text(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  struct stat status;
  if (!file_.valid() || fstat(file_.get(), &status) != 0) {
    file_ = FileDescriptor();
    throw CannotOpenLogFileException();
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  pathCheckedAt_ = std::chrono::steady_clock::now();
}
