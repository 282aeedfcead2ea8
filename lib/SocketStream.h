// A TCP connection, or one on a Unix socket, as a stream: between the front ends, the dispatcher and the
// connection servers. Every TCP connection has TCP_NODELAY set, since the protocol trades many short lines;
// writes are sent at once.
#ifndef MORVANE_LIB_SOCKETSTREAM_H_
#define MORVANE_LIB_SOCKETSTREAM_H_

#include <netinet/in.h>

#include <memory>
#include <string>

#include "lib/Stream.h"
#include "lib/String.h"

class SocketStream : public Stream {
 public:
  // Connects to host at the port of the TCP service (the installation's lib/services, then the system's
  // services database), or at defaultPort when the service is not defined. Throws CannotGetServiceException
  // (service unknown and defaultPort 0), CannotGetHostInfoException, CannotCreateSocketException,
  // CannotConnectSocketException or CannotConvertSocketToFdException.
  SocketStream(const char* host, const char* service, int defaultPort);
  // Connects to host at port; throws as above.
  SocketStream(const char* host, int port);
  // Connects to address at port, without a name to resolve; throws as above.
  SocketStream(const in_addr& address, int port);
  // Takes over a connected socket (from ServerSocket::accept): sets TCP_NODELAY and opens the input on it.
  // Throws CannotConvertSocketToFdException.
  explicit SocketStream(int socket);
  ~SocketStream() override;

  // The socket itself, which a child process can take as its standard input and output; -1 once closed.
  int outputFd() override;
  // Closes this process's descriptor of the socket; a child that inherited it keeps the connection.
  void close() override;

  // The host connected to, or null for an accepted socket.
  const char* host() const { return host_ ? host_->text() : nullptr; }
  // The port connected to (host byte order), or 0 for an accepted socket.
  int port() const { return port_; }
  // True when the peer is this machine: a loopback address or one of the machine's own addresses.
  bool isLocalPeer() const;
  // True when the peer has closed (or reset) the connection, or it is closed here; does not wait. What the
  // peer sent before is left to be read.
  bool peerHasClosed() const;

 protected:
  void writeBytes(const char* data, std::size_t length) override;

 private:
  void connect(const char* host, int port);
  void connectTo(const in_addr& address, int port, std::string peer);
  void adopt(int socket);

  std::unique_ptr<String> host_;
  int port_;
  int socket_;
  bool open_;
};

#endif  // MORVANE_LIB_SOCKETSTREAM_H_
