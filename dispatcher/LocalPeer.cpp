// Accepting clients of this machine only.
#include "dispatcher/LocalPeer.h"

std::unique_ptr<SocketStream> acceptLocalPeer(ServerSocket& listener) {
  for (;;) {
    if (std::unique_ptr<SocketStream> client = acceptIfLocalPeer(listener)) return client;
  }
}

std::unique_ptr<SocketStream> acceptIfLocalPeer(ServerSocket& listener) {
  std::unique_ptr<SocketStream> client = listener.accept();
  if (client->isLocalPeer()) return client;
  // Deleting the stream closes the connection before anything has been written to it.
  return nullptr;
}
