// BSD sockets the way the streams use them: IPv4 TCP connections with TCP_NODELAY, listeners, and writes that
// reach the peer whole without ever raising SIGPIPE. Every descriptor made here is close-on-exec.
#ifndef MORVANE_LIB_PLATFORM_SOCKET_H_
#define MORVANE_LIB_PLATFORM_SOCKET_H_

#include <netinet/in.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class FileDescriptor;

class Socket {
 public:
  // A TCP socket connected to address at port (host byte order), with TCP_NODELAY. Throws
  // CannotCreateSocketException or CannotConnectSocketException, with the system's reason as the message.
  static int connect(const in_addr& address, int port);
  // A TCP socket listening on address at port (0: one the system picks). Throws
  // DescriptorTableIsFullException or CannotCreateSocketException (socket), AddressInUseException or
  // CannotBindSocketException (bind), NetworkException (listen).
  static int listen(const in_addr& address, int port, int backlog);
  // The next connection on listener, with TCP_NODELAY; a signal or a client that gave up while waiting does
  // not count as a failure. -1 with errno set when accepting fails.
  static int accept(int listener);

  // Waits for a connect that a signal interrupted (it goes on in the background) and tells whether it
  // succeeded; false with errno set when it failed.
  static bool finishInterruptedConnect(int socket);

  // The local port of a bound socket (host byte order), or 0.
  static int localPort(int socket);
  static void setNoDelay(int socket);
  static bool isSocket(int descriptor);
  static bool isPipe(int descriptor);
  // True when the peer of socket is a loopback address or one of this machine's own addresses.
  static bool isLocalPeer(int socket);
  // True when the peer of a connected socket has closed it (or reset it); data it sent and nobody has read
  // yet is left where it is. Does not wait.
  static bool peerHasClosed(int socket);
  // Makes a read on socket that waits longer than seconds end as if the peer had closed the connection.
  static void setReceiveTimeout(int socket, int seconds);
  // Waits up to milliseconds (-1: without limit) until one of descriptors can be read (or has ended) and
  // tells which: ready[i] for descriptors[i]. All false when the time ran out or a signal came.
  static std::vector<bool> waitForInput(const std::vector<int>& descriptors, int milliseconds);
  // Whether a read of one line from socket would not wait: a line end is among the first limit bytes that
  // have arrived, limit bytes have arrived without one, or the peer has closed the connection. Does not wait.
  static bool hasLineOrEnd(int socket, std::size_t limit);
  // What takeLine found.
  enum class LineRead {
    Line,      // a whole line, its line end included
    LastLine,  // what the peer sent before it closed, without a line end
    Waiting,   // part of a line, or nothing, has arrived, and the peer is still there
    TooLong,   // limit bytes have arrived without a line end
    Ended,     // the peer has closed (or reset) the connection and sent nothing more
  };
  // Takes the next line from socket into line, and nothing beyond its line end: what follows stays in the
  // socket, where a wait for input sees it. Does not wait.
  static LineRead takeLine(int socket, std::size_t limit, std::string& line);

  // Sends all of data, on through short sends and signals; stops silently when the peer has gone.
  static void sendAll(int socket, const char* data, std::size_t length);
  // The same for a descriptor that is no socket (a file, a pipe, a terminal); a reader that has gone raises
  // no SIGPIPE. False when not all of data could be written, with errno telling why.
  static bool writeAll(int descriptor, const char* data, std::size_t length);
  // Moves what arrives on socket into pipe inside the kernel, never copied through this process, until the
  // peer closes the connection or a read waits past the socket's receive timeout; moved is told of each
  // stretch as it goes. Returns 0 then, else the errno of the failure: EINVAL (before anything has moved)
  // when these two descriptors cannot be spliced, EPIPE when the pipe's reader has gone (raising no
  // SIGPIPE), or the socket's own error.
  static int spliceToPipe(int socket, int pipe, const std::function<void(std::size_t)>& moved);
  // A pipe of this process's own, close-on-exec, through which spliceIn and spliceOut move bytes from one
  // socket to another a stretch at a time, so that bytes of the mover's own can go between the stretches.
  // False, with errno set, when none can be made.
  static bool makePipe(FileDescriptor& readEnd, FileDescriptor& writeEnd);
  // Moves up to most bytes that arrive on socket into pipe inside the kernel: waits for the first ones, then
  // takes what else has arrived without waiting. How many; 0 when the peer has closed the connection or the
  // wait ran past the socket's receive timeout; -1 with errno set (EINVAL when these two cannot be spliced).
  static long spliceIn(int socket, int pipe, std::size_t most);
  // Sends count bytes that pipe holds on to socket, inside the kernel where it can and through this process
  // where it cannot. 0, or the errno of the failure: EPIPE (raising no SIGPIPE) when the peer has gone.
  static int spliceOut(int pipe, int socket, std::size_t count);
  // Closes descriptor once (a signal during close does not lead to a second close).
  static void close(int descriptor);
};

#endif  // MORVANE_LIB_PLATFORM_SOCKET_H_
