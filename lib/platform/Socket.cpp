// TCP connections, listeners and whole writes over BSD sockets.
#include "lib/platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "lib/Exception.h"
#include "lib/platform/FileDescriptor.h"

namespace {

// Holds SIGPIPE back in this thread while it lives; one that a failed write raised (told by ended) is taken
// off again when it goes, unless it was already waiting for the process before.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
  }
  ~PipeSignalHeld() {
    if (raised_ && !wasPending_) {
      timespec now{0, 0};
      while (sigtimedwait(&pipeSignal_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;
  // Tells the guard how the write under it ended.
  void ended(int error) {
    if (error == EPIPE) raised_ = true;
  }

 private:
  sigset_t pipeSignal_, previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

// Wraps the system calls for IPv4 TCP sockets, plus peeking, polling and complete writes on
// descriptors. connect and listen keep a new socket in a FileDescriptor until every step has
// succeeded, then release it to the caller, who has to close it. They report failure by exception,
// while the other calls use their return value, in some cases with errno. No state is kept between
// calls, and ports are converted to network byte order here.
sockaddr_in addressOf(const in_addr& address, int port) {
  sockaddr_in socketAddress;
  std::memset(&socketAddress, 0, sizeof socketAddress);
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_addr = address;
  socketAddress.sin_port = htons(static_cast<uint16_t>(port));
  return socketAddress;
}

// Failures of accept that belong to the one client, not to the listener (see accept(2)).
bool clientOnlyFailure(int error) {
  // On Linux, accept also hands over network errors already pending on the new connection, so
  // these are worth another try. Errors such as EBADF or EMFILE reach the default and end the wait
  // in accept.
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

int Socket::connect(const in_addr& address, int port) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) throw CannotCreateSocketException(std::strerror(errno));
  setNoDelay(socket.get());
  sockaddr_in peer = addressOf(address, port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    // An interrupted connect goes on in the kernel and must not simply be called again, so its
    // outcome is awaited. finishInterruptedConnect leaves the reason in errno, which makes the
    // message below right on both paths.
    if (errno != EINTR || !finishInterruptedConnect(socket.get()))
      throw CannotConnectSocketException(std::strerror(errno));
  }
  return socket.release();
}

bool Socket::finishInterruptedConnect(int socket) {
  pollfd wait{socket, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&wait, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return false;
  // POLLOUT is also reported for a connect that failed, so readiness alone proves nothing.
  // SO_ERROR holds the real outcome, and copying it to errno lets the caller read it like an
  // ordinary failure.
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return false;
  errno = error;
  return error == 0;
}

int Socket::listen(const in_addr& address, int port, int backlog) {
  FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) {
    // EMFILE means this process has used up its own descriptors; a full system-wide table (ENFILE)
    // takes the general exception.
    if (errno == EMFILE) throw DescriptorTableIsFullException();
    throw CannotCreateSocketException();
  }
  setNoDelay(socket.get());
  // A restarted server takes its port back at once, even while connections of its predecessor linger in
  // TIME_WAIT; a port another listener holds still refuses the bind.
  int on = 1;
  setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local = addressOf(address, port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    if (errno == EADDRINUSE) throw AddressInUseException();
    throw CannotBindSocketException();
  }
  if (::listen(socket.get(), backlog) != 0) throw NetworkException();
  return socket.release();
}

int Socket::accept(int listener) {
  for (;;) {
    // The flag sets close-on-exec in the same step, leaving no moment in which a fork and exec in
    // another thread could pass the connection on.
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) {
      setNoDelay(connection);
      return connection;
    }
    if (errno == EAGAIN) {
      // A listener in non-blocking mode: wait for the next client.
      pollfd wait{listener, POLLIN, 0};
      // A poll cut short by a signal just leads back to accept4, which reports EAGAIN again if no
      // client is there.
      if (poll(&wait, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    if (!clientOnlyFailure(errno)) return -1;
  }
}

int Socket::localPort(int socket) {
  sockaddr_in local;
  socklen_t size = sizeof local;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) {
    return 0;
  }
  return ntohs(local.sin_port);
}

void Socket::setNoDelay(int socket) {
  int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool Socket::isSocket(int descriptor) {
  struct stat status;
  return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISSOCK(status.st_mode);
}

bool Socket::isPipe(int descriptor) {
  struct stat status;
  return descriptor >= 0 && fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode);
}

bool Socket::isLocalPeer(int socket) {
  sockaddr_storage any;
  socklen_t size = sizeof any;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&any), &size) != 0) return false;
  // A Unix domain socket connects only processes of one machine, so its peer needs no address
  // check.
  if (any.ss_family == AF_UNIX) return true;
  if (any.ss_family != AF_INET) return false;
  const sockaddr_in& peer = reinterpret_cast<const sockaddr_in&>(any);
  if ((ntohl(peer.sin_addr.s_addr) >> 24) == 127) return true;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool local = false;
  for (ifaddrs* each = interfaces; each != nullptr && !local; each = each->ifa_next) {
    // getifaddrs also lists interfaces without an address, whose ifa_addr is null.
    if (each->ifa_addr == nullptr || each->ifa_addr->sa_family != AF_INET) continue;
    local = reinterpret_cast<const sockaddr_in*>(each->ifa_addr)->sin_addr.s_addr == peer.sin_addr.s_addr;
  }
  freeifaddrs(interfaces);
  return local;
}

bool Socket::peerHasClosed(int socket) {
  char byte;
  ssize_t got;
  do {
    got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got > 0) return false;
  if (got == 0) return true;
  // EAGAIN only says that nothing has arrived yet on an open connection. Another error, such as
  // ECONNRESET, counts as closed.
  return errno != EAGAIN && errno != EWOULDBLOCK;
}

void Socket::setReceiveTimeout(int socket, int seconds) {
  // Zero seconds removes the limit, so reads wait indefinitely again.
  timeval limit{seconds, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

std::vector<bool> Socket::waitForInput(const std::vector<int>& descriptors, int milliseconds) {
  std::vector<pollfd> waits;
  waits.reserve(descriptors.size());
  for (int descriptor : descriptors) waits.push_back(pollfd{descriptor, POLLIN, 0});
  std::vector<bool> ready(descriptors.size(), false);
  if (poll(waits.data(), waits.size(), milliseconds) <= 0) return ready;
  // Any event counts, not just POLLIN, because poll reports hang-ups and errors unasked and a read
  // would then return at once. A negative descriptor is ignored by poll and stays false.
  for (std::size_t i = 0; i < waits.size(); ++i) ready[i] = waits[i].revents != 0;
  return ready;
}

bool Socket::hasLineOrEnd(int socket, std::size_t limit) {
  std::vector<char> peeked(limit);
  ssize_t got;
  do {
    got = ::recv(socket, peeked.data(), limit, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // An error other than "nothing yet" would make a read return at once, so it counts as ready.
  if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
  // With limit 8, eight bytes without a newline give true, five such bytes give false, and
  // "HI\r\n" gives true through the search below.
  if (got == 0 || static_cast<std::size_t>(got) == limit) return true;
  return std::memchr(peeked.data(), '\n', static_cast<std::size_t>(got)) != nullptr;
}

Socket::LineRead Socket::takeLine(int socket, std::size_t limit, std::string& line) {
  line.assign(limit, '\0');
  ssize_t got;
  do {
    got = ::recv(socket, line.data(), limit, MSG_PEEK | MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    line.clear();
    return errno == EAGAIN || errno == EWOULDBLOCK ? LineRead::Waiting : LineRead::Ended;
  }
  if (got == 0) {
    line.clear();
    return LineRead::Ended;
  }
  const void* end = std::memchr(line.data(), '\n', static_cast<std::size_t>(got));
  LineRead found = LineRead::Line;
  std::size_t length = 0;
  if (end != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(end) - line.data()) + 1;
  } else if (static_cast<std::size_t>(got) == limit) {
    line.clear();
    return LineRead::TooLong;
  } else {
    // A part of a line is a last line only when the peer has shut its side: nothing more can follow.
    pollfd wait{socket, POLLRDHUP, 0};
    if (poll(&wait, 1, 0) <= 0 || (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) {
      line.clear();
      return LineRead::Waiting;
    }
    found = LineRead::LastLine;
    length = static_cast<std::size_t>(got);
  }
  // The bytes peeked at are there to be taken; only a signal can make the read come short.
  std::size_t taken = 0;
  while (taken < length) {
    ssize_t n = ::recv(socket, line.data() + taken, length - taken, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    taken += static_cast<std::size_t>(n);
  }
  line.resize(taken);
  if (taken < length) return LineRead::Ended;
  return found;
}

void Socket::sendAll(int socket, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // After a short send of 4 out of 10 bytes, the next round starts at the fifth byte with 6
    // left.
    data += sent;
    length -= static_cast<std::size_t>(sent);
  }
}

bool Socket::writeAll(int descriptor, const char* data, std::size_t length) {
  PipeSignalHeld held;
  const bool written = writeFully(descriptor, data, length);
  const int error = errno;
  if (!written) held.ended(error);
  errno = error;
  return written;
}

int Socket::spliceToPipe(int socket, int pipe, const std::function<void(std::size_t)>& moved) {
  PipeSignalHeld held;
  // A pipe holds 64 KiB unless it was made larger; a move of more waits for the reader in the kernel.
  constexpr std::size_t kMost = 1 << 20;
  int error = 0;
  for (;;) {
    const ssize_t n = ::splice(socket, nullptr, pipe, nullptr, kMost, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (n > 0) {
      moved(static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    // The receive timeout ran out: the input ends, as a read that waits too long ends it.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    error = errno;
    break;
  }
  held.ended(error);
  return error;
}

bool Socket::makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  readEnd = FileDescriptor(ends[0]);
  writeEnd = FileDescriptor(ends[1]);
  return true;
}

long Socket::spliceIn(int socket, int pipe, std::size_t most) {
  std::size_t total = 0;
  while (total < most) {
    // Only the first move waits. Later ones take what has arrived (a TCP socket would wait for more even
    // with SPLICE_F_NONBLOCK, which only spares the wait for room in the pipe: nobody drains it meanwhile).
    std::size_t want = most - total;
    if (total > 0) {
      int arrived = 0;
      if (::ioctl(socket, FIONREAD, &arrived) != 0 || arrived <= 0) break;
      want = std::min(want, static_cast<std::size_t>(arrived));
    }
    const unsigned int flags = SPLICE_F_MOVE | (total > 0 ? SPLICE_F_NONBLOCK : 0);
    const ssize_t n = ::splice(socket, nullptr, pipe, nullptr, want, flags);
    if (n > 0) {
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // What has come so far goes first; the end or the failure shows again at the next call.
    if (total > 0 || n == 0) break;
    // The receive timeout ran out: the input ends, as a read that waits too long ends it.
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    return -1;
  }
  return static_cast<long>(total);
}

int Socket::spliceOut(int pipe, int socket, std::size_t count) {
  PipeSignalHeld held;
  int error = 0;
  while (count > 0 && error == 0) {
    const ssize_t n = ::splice(pipe, nullptr, socket, nullptr, count, SPLICE_F_MOVE | SPLICE_F_MORE);
    if (n > 0) {
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EINVAL) {
      // This socket takes no spliced bytes: what the pipe holds goes through this process.
      char block[16384];
      const ssize_t got = ::read(pipe, block, std::min(sizeof block, count));
      if (got <= 0) {
        error = got < 0 ? errno : EIO;
      } else if (!writeFully(socket, block, static_cast<std::size_t>(got))) {
        error = errno;
      } else {
        count -= static_cast<std::size_t>(got);
      }
    } else {
      error = n < 0 ? errno : EIO;
    }
  }
  held.ended(error);
  return error;
}

void Socket::close(int descriptor) {
  // On Linux the descriptor is gone even when close reports EINTR; closing again could hit a new one.
  if (descriptor >= 0) ::close(descriptor);
}
