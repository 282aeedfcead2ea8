// A named pipe as a stream: a front end talking to the connection server of its session. The pipe's name is
// a full pipe path such as "\\.\PIPE\MORVANE\" and the session id (lib/platform/NamedPipe.h says where it
// lives); writes go straight to the pipe.
#ifndef MORVANE_LIB_FIFOSTREAM_H_
#define MORVANE_LIB_FIFOSTREAM_H_

#include <array>
#include <memory>

#include "lib/Stream.h"
#include "lib/String.h"

class FifoStream : public Stream {
 public:
  // Opens the client end of the pipe pipeName, waiting while its server is busy with another client.
  // Throws CannotGetNamedPipeInstanceException when no server has the pipe (never created, or its server has
  // died), CannotOpenNamedPipeException when it exists but cannot be opened, and
  // CannotConvertNamedPipeToFdException when its descriptor cannot be read through a FILE.
  explicit FifoStream(const char* pipeName);
  // Takes over the server end of one client's connection (from ServerFifo::accept).
  // Throws CannotConvertNamedPipeToFdException.
  explicit FifoStream(int pipe);
  ~FifoStream() override;

  void close() override;

  // The pipe's name, or null when the stream was made from a server end.
  const char* pipeName() const { return pipeName_ ? pipeName_->text() : nullptr; }
  // The stream's descriptor for as long as the stream holds it open: the server end hangs up a client whose
  // stream lives on, and must not touch the number once the stream has closed it.
  std::weak_ptr<const int> connection() const { return connection_; }

 protected:
  void writeBytes(const char* data, std::size_t length) override;

 private:
  void adopt(int pipe);

  std::unique_ptr<String> pipeName_;
  int pipe_;
  bool open_;
  std::shared_ptr<const int> connection_;
  // The input FILE's buffer, of the size the C library would give a socket, so that it need not ask the
  // descriptor for one.
  std::array<char, 4096> inputBuffer_;
};

#endif  // MORVANE_LIB_FIFOSTREAM_H_
