// Whether a connection server's client is the dispatcher that started it: the public-session pool logs its
// sessions in from inside the dispatcher, over the dispatcher's own socket, while every other login comes
// from a front end. The kernel names the process at the other end of a Unix socket, so no line of the
// dialogue (which a front end relays from a browser) can claim it.
#ifndef MORVANE_LIB_PARENTPEER_H_
#define MORVANE_LIB_PARENTPEER_H_

// True when socket is a Unix socket that this process's parent connected; false for any other peer, a TCP
// connection or a descriptor that is no socket.
bool isParentPeer(int socket);

#endif  // MORVANE_LIB_PARENTPEER_H_
