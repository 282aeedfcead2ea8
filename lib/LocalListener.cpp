// The dispatcher's listeners on the Unix sockets in P/run.
#include "lib/LocalListener.h"

#include "lib/RunFile.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

// Ties a listening Unix socket to the object's lifetime: the constructor computes the path and
// listens there, accept wraps each client's descriptor in a stream, and the destructor closes the
// socket and removes its file.
LocalListener::LocalListener(const char* name)
    : path_(path(name)), socket_(LocalSocket::listenForEveryone(path_)) {}

LocalListener::~LocalListener() {
  Socket::close(socket_);
  LocalSocket::remove(path_);
}

void LocalListener::withdraw() { LocalSocket::remove(path_); }

std::string LocalListener::path(const char* name) { return runfile::folder() + name; }

std::unique_ptr<SocketStream> LocalListener::accept() {
  const int client = LocalSocket::accept(socket_);
  if (client < 0) return nullptr;
  return std::make_unique<SocketStream>(client);
}
