// A test's side of a connection to a server or a child: connecting to a local port, sending a whole text, and
// reading with a time limit, so that a test whose peer falls silent fails instead of hanging.
#ifndef MORVANE_TESTING_TESTCONNECTION_H_
#define MORVANE_TESTING_TESTCONNECTION_H_

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "testing/TestPatience.h"

// A descriptor connected to 127.0.0.1:port, -1 when nothing accepts there.
inline int connectToLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends all of text on the socket fd; stops early when the peer has gone.
inline void sendAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (fd >= 0 && sent < text.size()) {
    ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Reads a descriptor it does not own into a buffer, waiting at most the patience for each piece.
class TimedReader {
 public:
  explicit TimedReader(int fd) : fd_(fd) {}

  // Everything up to the end of input, or what came before the time limit.
  std::string readToEnd() {
    while (fill(kPeerPatienceMilliseconds)) {
    }
    std::string rest;
    rest.swap(buffer_);
    return rest;
  }
  // Input up to and including the first occurrence of text, or what came before the end or the time limit.
  std::string readUntil(const std::string& text) {
    std::size_t found;
    while ((found = buffer_.find(text)) == std::string::npos && fill(kPeerPatienceMilliseconds)) {
    }
    std::size_t end = found == std::string::npos ? buffer_.size() : found + text.size();
    std::string head = buffer_.substr(0, end);
    buffer_.erase(0, end);
    return head;
  }
  // True when the peer ends the input without sending anything more.
  bool atEnd() { return buffer_.empty() && !fill(kPeerPatienceMilliseconds) && ended_; }
  // Whether text, or the end of input, can be read at once, without waiting.
  bool hasAtOnce(const std::string& text) {
    while (fill(0)) {
    }
    return buffer_.find(text) != std::string::npos || ended_;
  }

 protected:
  // Appends what arrives within milliseconds; false at the end of input or when nothing came.
  bool fill(int milliseconds) {
    if (ended_ || fd_ < 0) return false;
    pollfd waiting{fd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&waiting, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char chunk[4096];
    ssize_t n;
    do {
      n = ::read(fd_, chunk, sizeof chunk);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      ended_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  std::string buffer_;

 private:
  int fd_;
  bool ended_ = false;
};

#endif  // MORVANE_TESTING_TESTCONNECTION_H_
