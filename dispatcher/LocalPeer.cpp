// Accepting clients of this machine only.
#include "dispatcher/LocalPeer.h"

#include "lib/platform/Socket.h"

std::unique_ptr<SocketStream> acceptLocalPeer(ServerSocket& listener, LocalListener& local) {
  for (;;) {
    const std::vector<bool> ready = Socket::waitForInput({local.descriptor(), listener.descriptor()}, -1);
    if (ready[0]) {
      if (std::unique_ptr<SocketStream> client = local.accept()) return client;
    }
    if (ready[1]) {
      if (std::unique_ptr<SocketStream> client = acceptIfLocalPeer(listener)) return client;
    }
  }
}

std::unique_ptr<SocketStream> acceptIfLocalPeer(ServerSocket& listener) {
  std::unique_ptr<SocketStream> client = listener.accept();
  if (client->isLocalPeer()) return client;
  // Deleting the stream closes the connection before anything has been written to it.
  return nullptr;
}
