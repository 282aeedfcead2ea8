// Both of the dispatcher's TCP services serve only this machine: the web server with its front ends runs
// here, and nobody else is to start connection servers or take public sessions. Its sockets in P/run are of
// this machine by nature.
#ifndef MORVANE_DISPATCHER_LOCALPEER_H_
#define MORVANE_DISPATCHER_LOCALPEER_H_

#include <memory>

#include "lib/LocalListener.h"
#include "lib/ServerSocket.h"
#include "lib/SocketStream.h"

// The next client of either listener, the TCP one's only when its peer is this machine. Throws what
// ServerSocket::accept throws.
std::unique_ptr<SocketStream> acceptLocalPeer(ServerSocket& listener, LocalListener& local);
// The client of listener that is waiting, when its peer is this machine; null (the client closed) when it is
// not. For a caller that knows a client is waiting; throws what ServerSocket::accept throws.
std::unique_ptr<SocketStream> acceptIfLocalPeer(ServerSocket& listener);

#endif  // MORVANE_DISPATCHER_LOCALPEER_H_
