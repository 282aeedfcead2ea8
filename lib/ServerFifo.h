// The server end of a named pipe: a connection server's private channel, which front ends reach by the
// pipe's name. It serves one client at a time.
#ifndef MORVANE_LIB_SERVERFIFO_H_
#define MORVANE_LIB_SERVERFIFO_H_

#include <memory>

#include "lib/FifoStream.h"
#include "lib/Object.h"
#include "lib/String.h"

class ServerFifo : public Object {
 public:
  // Creates the pipe pipeName (for instance "\\.\PIPE\MORVANE\" and the session id), open to every local
  // account. The pipe of a server that has died is replaced. Throws CannotCreateNamedPipeException, with a
  // message, when the name is no pipe name, its path does not fit a socket address, a live server has it, or
  // it cannot be created.
  explicit ServerFifo(const char* pipeName);
  // Removes the pipe; a FifoStream still held for a client keeps working until it is deleted.
  ~ServerFifo() override;
  ServerFifo(const ServerFifo&) = delete;
  ServerFifo& operator=(const ServerFifo&) = delete;

  // Waits up to seconds (0: without limit) for the next client and returns its stream, or null when the time
  // ran out. The client of the previous accept is disconnected first: its stream reads end of input from then
  // on. A failed wait closes the pipe and throws NetworkException, as does an accept on a closed pipe.
  std::unique_ptr<FifoStream> accept(int seconds);
  std::unique_ptr<FifoStream> accept() { return accept(0); }
  // Disconnects the client of the previous accept, as accept does, and waits up to milliseconds for the
  // next: true when one is waiting to be accepted (or the pipe has failed, which accept then reports).
  bool awaitClient(int milliseconds);

  // Removes the pipe's socket file (unless another server has replaced it), so that a process that ends
  // without its destructors leaves no name behind; clients connected already are not touched.
  void removeName();

  const String& pipeName() const { return pipeName_; }
  bool isOpen() const { return open_; }
  bool isConnected() const { return client_ >= 0; }

 private:
  void disconnect();
  void closePipe();

  String pipeName_;
  // The socket file, and its identity, so that only our own file is removed.
  String path_;
  unsigned long device_;
  unsigned long inode_;
  int listener_;
  // This side's descriptor of the connected client, kept to disconnect it.
  int client_;
  bool open_;
};

#endif  // MORVANE_LIB_SERVERFIFO_H_
