// The parent as the peer of a socket, told by the kernel's credentials of the connection.
#include "lib/ParentPeer.h"

#include <unistd.h>

#include "lib/platform/LocalSocket.h"

bool isParentPeer(int socket) {
  pid_t peer = 0;
  return LocalSocket::peerProcess(socket, &peer) && peer == getppid();
}
