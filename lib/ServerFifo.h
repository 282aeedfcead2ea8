// The server end of a named pipe: a connection server's private channel, which front ends reach by the
// pipe's name. It serves one client at a time; clients that have not yet said what they want wait side by
// side, so that one that says nothing stands in front of no other.
#ifndef MORVANE_LIB_SERVERFIFO_H_
#define MORVANE_LIB_SERVERFIFO_H_

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

  // The first line of a client that waits to be served, and the client, for answer() and take().
  struct ClientLine {
    int client;
    std::string text;  // the line with its "\r\n" or "\n" removed
    bool tooLong;      // the client sent a longer line than allowed (text is empty); it is for drop()
  };
  // Waits up to seconds (0: without limit) for a line from any client that waits to be served. The client of
  // the previous take() or accept() is disconnected first. New clients are taken in side by side (up to
  // kMostWaiting; more wait in the pipe's queue) and get greeting as soon as they have not sent a whole line
  // with their connection (one that has is greeted with its answer, in one write); each has lineSeconds from
  // its arrival to send a whole line of at most lineLimit bytes, or it is dropped, as is one that closes.
  // Nothing beyond a line is read. Nothing when the time ran out; a failed wait throws as accept() does.
  std::optional<ClientLine> nextLine(int seconds, const std::string& greeting, int lineSeconds,
                                     std::size_t lineLimit);
  // Sends text to a waiting client (after the greeting it is still owed), which goes on waiting for its next
  // line, behind the others, within the time it has left; a client whose time is up, or that cannot take the
  // text at once, is dropped.
  void answer(int client, const std::string& text);
  // Closes a waiting client's connection.
  void drop(int client);
  // The waiting client becomes the one being served: its stream, from which it reads what follows its line,
  // holding its output up to holdBytes (Stream::holdOutput), the greeting it is still owed held first.
  // Throws CannotConvertNamedPipeToFdException (the client is dropped then).
  std::unique_ptr<FifoStream> take(int client, std::size_t holdBytes);

  static constexpr std::size_t kMostWaiting = 32;

  // Removes the pipe's socket file (unless another server has replaced it), so that a process that ends
  // without its destructors leaves no name behind; clients connected already are not touched.
  void removeName();

  const String& pipeName() const { return pipeName_; }
  bool isOpen() const { return open_; }
  bool isConnected() const { return !served_.expired(); }

 private:
  struct WaitingClient {
    int connection;
    std::chrono::steady_clock::time_point deadline;
    std::string line;  // what has come of its line so far
    bool greeted;      // whether the greeting has gone out to it
  };

  void disconnect();
  void closePipe();
  void takeInWaitingClients(int lineSeconds);
  void dropWaiting(std::size_t index);
  std::size_t waitingIndex(int client) const;
  std::unique_ptr<FifoStream> serve(int client);

  String pipeName_;
  // The socket file, and its identity, so that only our own file is removed.
  String path_;
  unsigned long device_;
  unsigned long inode_;
  int listener_;
  // The descriptor of the client being served, while its stream holds it open: hung up at the next accept.
  std::weak_ptr<const int> served_;
  std::vector<WaitingClient> waiting_;
  // What every client is greeted with: the text nextLine was last given.
  std::string greeting_;
  bool open_;
};

#endif  // MORVANE_LIB_SERVERFIFO_H_
