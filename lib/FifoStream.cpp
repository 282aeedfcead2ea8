// Named pipes as streams: reading through a FILE over the pipe, writing straight to it.
#include "lib/FifoStream.h"

#include <cstdio>

#include "lib/Exception.h"
#include "lib/platform/NamedPipe.h"
#include "lib/platform/Socket.h"

// Both constructors end in adopt, which lays a FILE over the descriptor that writeBytes uses
// directly, and open_ guards both writing and closing.
FifoStream::FifoStream(const char* pipeName) : pipe_(-1), open_(false) {
  if (pipeName != nullptr) pipeName_ = std::make_unique<String>(pipeName);
  adopt(NamedPipe::open(pipeName));
}

FifoStream::FifoStream(int pipe) : pipe_(-1), open_(false) { adopt(pipe); }

FifoStream::~FifoStream() { close(); }

void FifoStream::adopt(int pipe) {
  std::FILE* input = fdopen(pipe, "r");
  if (input == nullptr) {
    Socket::close(pipe);
    throw CannotConvertNamedPipeToFdException();
  }
  // A named pipe is a socket; the buffer is ours, so that the first read asks the descriptor nothing.
  std::setvbuf(input, inputBuffer_.data(), _IOFBF, inputBuffer_.size());
  setSocketInput(input);
  pipe_ = pipe;
  open_ = true;
  connection_ = std::make_shared<const int>(pipe);
}

void FifoStream::close() {
  if (!open_) return;
  Stream::close();
  connection_.reset();
  pipe_ = -1;
  open_ = false;
}

void FifoStream::writeBytes(const char* data, std::size_t length) {
  if (open_) Socket::sendAll(pipe_, data, length);
}
