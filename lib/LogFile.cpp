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

namespace {

// fcntl locks belong to the process, not to a descriptor, and closing any descriptor of a file drops them
// all: two threads of one process would pass each other's lock. They take turns here first.
std::mutex& processTurn() {
  static std::mutex turn;
  return turn;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { ::close(fd_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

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

void writeAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = ::write(fd, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

}  // namespace

LogFile::LogFile(const char* path) : path_(path) {}

void LogFile::write(const String* text) { write(text != nullptr ? text->text() : nullptr); }

void LogFile::write(const char* text) {
  if (text == nullptr) text = "<NULL>";
  std::lock_guard<std::mutex> turn(processTurn());
  int fd = ::open(path_.text(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw CannotOpenLogFileException();
  Descriptor file(fd);
  if (!lockFirstByte(file.get(), F_WRLCK)) throw CannotLockFileException();
  // A descriptor has no buffer of its own: the text is in the file once write returns.
  writeAll(file.get(), text, std::strlen(text));
  lockFirstByte(file.get(), F_UNLCK);
}
