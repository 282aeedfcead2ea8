// TCP connections as streams: reading through a FILE over the socket, writing with send.
#include "lib/SocketStream.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "lib/Exception.h"
#include "lib/platform/ComputerName.h"
#include "lib/platform/Services.h"
#include "lib/platform/Socket.h"

namespace {

// Every constructor ends in adopt(), which opens a FILE for reading on the socket and then sets
// socket_ and open_. Those given a host resolve it in connect() and, like the one given an
// address, go through connectTo(), which puts the peer's description into connection errors.
// Output bypasses the FILE and is sent on the same descriptor, so both directions end together in
// close().
std::string reasonOf(const Exception& failure) {
  return failure.message() != nullptr ? failure.message() : failure.name();
}

}  // namespace

SocketStream::SocketStream(const char* host, const char* service, int defaultPort)
    : port_(0), socket_(-1), open_(false) {
  connect(host, Services::choosePort(service, defaultPort));
}

SocketStream::SocketStream(const char* host, int port) : port_(0), socket_(-1), open_(false) {
  connect(host, port);
}

SocketStream::SocketStream(const in_addr& address, int port) : port_(0), socket_(-1), open_(false) {
  char numeric[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address, numeric, sizeof numeric);
  host_ = std::make_unique<String>(numeric);
  connectTo(address, port, std::string("host ") + numeric);
}

SocketStream::SocketStream(int socket) : port_(0), socket_(-1), open_(false) {
  Socket::setNoDelay(socket);
  adopt(socket);
}

SocketStream::~SocketStream() { close(); }

void SocketStream::connect(const char* host, int port) {
  if (host != nullptr) host_ = std::make_unique<String>(host);
  // Whoever reads the log learns which server could not be reached, where, and why.
  std::string peer = std::string("host ") + (host != nullptr ? host : "(none)");
  std::optional<in_addr> address = ComputerName::ipv4Address(host);
  if (!address) throw CannotGetHostInfoException((peer + ": no IPv4 address found for the name").c_str());
  char numeric[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &*address, numeric, sizeof numeric);
  if (host == nullptr || std::strcmp(host, numeric) != 0) peer.append(" (").append(numeric).append(")");
  connectTo(*address, port, peer);
}

void SocketStream::connectTo(const in_addr& address, int port, std::string peer) {
  port_ = port;
  peer.append(", port ").append(std::to_string(port)).append(": ");
  try {
    adopt(Socket::connect(address, port));
  } catch (const CannotConnectSocketException& failure) {
    throw CannotConnectSocketException((peer + reasonOf(failure)).c_str());
  } catch (const CannotCreateSocketException& failure) {
    throw CannotCreateSocketException((peer + reasonOf(failure)).c_str());
  }
}

void SocketStream::adopt(int socket) {
  std::FILE* input = fdopen(socket, "r");
  if (input == nullptr) {
    // A failed fdopen leaves the descriptor open, and neither open_ nor a FILE accounts for it
    // yet, so it must be closed here.
    Socket::close(socket);
    throw CannotConvertSocketToFdException();
  }
  setInput(input);
  socket_ = socket;
  open_ = true;
}

int SocketStream::outputFd() { return open_ ? socket_ : -1; }

void SocketStream::close() {
  // The destructor calls this again after an explicit close; without the check, a second close
  // could hit a descriptor number already reused elsewhere.
  if (!open_) return;
  // The input FILE holds the socket's only descriptor in this process.
  Stream::close();
  socket_ = -1;
  open_ = false;
}

bool SocketStream::isLocalPeer() const { return open_ && Socket::isLocalPeer(socket_); }

bool SocketStream::peerHasClosed() const { return !open_ || Socket::peerHasClosed(socket_); }

void SocketStream::writeBytes(const char* data, std::size_t length) {
  if (open_) Socket::sendAll(socket_, data, length);
}
