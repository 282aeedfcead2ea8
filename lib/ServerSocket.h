// A TCP listener on this machine's own address: the dispatcher's services "morvane" and "morvanep". It hands
// out one SocketStream per accepted client.
#ifndef MORVANE_LIB_SERVERSOCKET_H_
#define MORVANE_LIB_SERVERSOCKET_H_

#include <netinet/in.h>

#include <memory>

#include "lib/Object.h"
#include "lib/SocketStream.h"

class ServerSocket : public Object {
 public:
  // Listens on port (0: a free port the system picks, see port()) of the address the computer name resolves
  // to. Throws CannotGetHostInfoException, DescriptorTableIsFullException, CannotCreateSocketException,
  // AddressInUseException, CannotBindSocketException or NetworkException (listen failed).
  explicit ServerSocket(int port);
  // Listens on the port of the TCP service as SocketStream chooses it; also throws CannotGetServiceException.
  ServerSocket(const char* service, int defaultPort);
  ~ServerSocket() override;
  ServerSocket(const ServerSocket&) = delete;
  ServerSocket& operator=(const ServerSocket&) = delete;

  // Waits for the next client. Throws NetworkException when accepting fails (the listener is closed then) and
  // CannotConvertSocketToFdException.
  std::unique_ptr<SocketStream> accept();

  // The listening descriptor, to wait for the next client beside other connections; -1 once closed.
  int descriptor() const { return open_ ? socket_ : -1; }
  // The address and the port (host byte order) listened on.
  const in_addr& address() const { return address_; }
  int port() const { return port_; }
  bool isOpen() const { return open_; }

 private:
  void bind(int port);
  void closeListener();

  in_addr address_{};
  int port_;
  int socket_;
  bool open_;
};

#endif  // MORVANE_LIB_SERVERSOCKET_H_
