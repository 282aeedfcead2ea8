// A TCP listener on the address of this machine's computer name.
#include "lib/ServerSocket.h"

#include <sys/socket.h>

#include "lib/Exception.h"
#include "lib/System.h"
#include "lib/platform/ComputerName.h"
#include "lib/platform/Services.h"
#include "lib/platform/Socket.h"

namespace {
// The largest queue the system offers, as 5 was on the platform the servers were first written for: with a
// shorter one, logins and public-session requests that arrive together overflow it and wait a second for the
// client's retry.
constexpr int kBacklog = SOMAXCONN;
}  // namespace

ServerSocket::ServerSocket(int port) : port_(0), socket_(-1), open_(false) { bind(port); }

ServerSocket::ServerSocket(const char* service, int defaultPort) : port_(0), socket_(-1), open_(false) {
  bind(Services::choosePort(service, defaultPort));
}

ServerSocket::~ServerSocket() { closeListener(); }

void ServerSocket::bind(int port) {
  std::unique_ptr<String> host = System::hostName();
  std::optional<in_addr> address = ComputerName::ipv4Address(host->text());
  if (!address) throw CannotGetHostInfoException();
  socket_ = Socket::listen(*address, port, kBacklog);
  address_ = *address;
  port_ = Socket::localPort(socket_);
  open_ = true;
}

std::unique_ptr<SocketStream> ServerSocket::accept() {
  if (!open_) throw NetworkException();
  int client = Socket::accept(socket_);
  if (client < 0) {
    closeListener();
    throw NetworkException();
  }
  return std::make_unique<SocketStream>(client);
}

void ServerSocket::closeListener() {
  if (!open_) return;
  Socket::close(socket_);
  socket_ = -1;
  open_ = false;
}
