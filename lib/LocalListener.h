// A listener of the dispatcher on a Unix socket in the installation's folder "run" (lib/Protocol.h names the
// sockets): the services the shipped front ends reach it on. Every local account may connect; only the
// servers' account can listen there, which is what the front ends check before a password goes out. It hands
// out one SocketStream per client.
#ifndef MORVANE_LIB_LOCALLISTENER_H_
#define MORVANE_LIB_LOCALLISTENER_H_

#include <memory>
#include <string>

#include "lib/SocketStream.h"

class LocalListener {
 public:
  // Listens at path(name), replacing a socket that a dispatcher which has gone left there. Throws
  // AddressInUseException when a running process listens there, NetworkException with the reason otherwise.
  explicit LocalListener(const char* name);
  // Closes the listener and removes its socket file.
  ~LocalListener();
  LocalListener(const LocalListener&) = delete;
  LocalListener& operator=(const LocalListener&) = delete;

  // Removes the socket file, so that no new client finds it, as the dispatcher stops; the clients already
  // queued are still accepted.
  void withdraw();

  // The installation's folder "run" followed by name.
  static std::string path(const char* name);

  // The next client, waiting for one; null when accepting failed (the client gave up, or the descriptors ran
  // out). Throws CannotConvertSocketToFdException.
  std::unique_ptr<SocketStream> accept();
  // The listening descriptor, to wait for the next client beside other connections.
  int descriptor() const { return socket_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int socket_;
};

#endif  // MORVANE_LIB_LOCALLISTENER_H_
