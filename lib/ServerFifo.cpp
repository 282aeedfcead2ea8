// The server end of a named pipe, serving one client at a time.
#include "lib/ServerFifo.h"

#include <fcntl.h>

#include "lib/Exception.h"
#include "lib/platform/NamedPipe.h"
#include "lib/platform/Socket.h"

ServerFifo::ServerFifo(const char* pipeName)
    : pipeName_(pipeName), device_(0), inode_(0), listener_(-1), client_(-1), open_(false) {
  NamedPipe::Server server = NamedPipe::create(pipeName);
  path_ = String(server.path.c_str());
  device_ = server.device;
  inode_ = server.inode;
  listener_ = server.listener;
  open_ = true;
}

ServerFifo::~ServerFifo() { closePipe(); }

std::unique_ptr<FifoStream> ServerFifo::accept(int seconds) {
  if (!open_) throw NetworkException();
  disconnect();
  int client;
  try {
    client = NamedPipe::accept(listener_, seconds);
  } catch (const NetworkException&) {
    closePipe();
    throw;
  }
  if (client < 0) return nullptr;
  client_ = client;
  // The stream gets a descriptor of its own; ours stays behind to disconnect the client at the next accept.
  int duplicate = fcntl(client, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    closePipe();
    throw NetworkException();
  }
  return std::make_unique<FifoStream>(duplicate);
}

bool ServerFifo::awaitClient(int milliseconds) {
  if (!open_) return true;
  disconnect();
  return NamedPipe::clientWaiting(listener_, milliseconds);
}

void ServerFifo::removeName() {
  if (open_) NamedPipe::removeFile(path_.text(), static_cast<dev_t>(device_), static_cast<ino_t>(inode_));
}

void ServerFifo::disconnect() {
  if (client_ < 0) return;
  NamedPipe::disconnect(client_);
  client_ = -1;
}

void ServerFifo::closePipe() {
  if (!open_) return;
  // A client being served keeps its stream: only this side's descriptor goes.
  Socket::close(client_);
  client_ = -1;
  NamedPipe::destroy(
      NamedPipe::Server{listener_, path_.text(), static_cast<dev_t>(device_), static_cast<ino_t>(inode_)});
  listener_ = -1;
  open_ = false;
}
