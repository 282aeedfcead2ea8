// Owns one file descriptor and closes it when it goes, so that no path out of a function leaks one; and the
// write that gets all of its bytes out.
#ifndef MORVANE_LIB_PLATFORM_FILEDESCRIPTOR_H_
#define MORVANE_LIB_PLATFORM_FILEDESCRIPTOR_H_

#include <unistd.h>

#include <cerrno>
#include <cstddef>

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes fd over; a negative fd is none.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      closeOwn();
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { closeOwn(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who closes it.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  // On Linux the descriptor is gone even when close reports EINTR: it is closed once, never again.
  void closeOwn() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

// Writes all of size bytes to fd, on through short writes and signals; false, with errno set, when a write
// fails.
inline bool writeFully(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = EIO;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

#endif  // MORVANE_LIB_PLATFORM_FILEDESCRIPTOR_H_
