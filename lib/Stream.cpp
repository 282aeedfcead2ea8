// Reading lines and chunks through the input FILE, and writes that go straight to the output's descriptor.
#include "lib/Stream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/platform/Socket.h"

// Reads through a C library FILE but writes directly to the output's descriptor. Subclasses hand
// over FILEs with setInput and setOutput; lines and chunks share the input's buffer and one end
// flag, so bytes read ahead for a line are still there for a chunk. The write overloads for text
// and bytes end in writeBytes, which a subclass can replace. Closing forgets both FILEs, so later
// reads give null and writes do nothing.
Stream::Stream()
    : input_(nullptr), output_(nullptr), outputIsSocket_(false), inputEnded_(false), lineTerminator_("\n") {}

// Qualified because a subclass's part is already gone here; a subclass that must not have its
// FILEs closed calls releaseFiles first, as StdioStream does.
Stream::~Stream() { Stream::close(); }

std::unique_ptr<String> Stream::readLine(int chomp) {
  // The peer answers what it has been sent: it gets it before the wait for its answer. A line that has come
  // already is read without a wait, so what is held may grow on.
  if (!holdsWholeLine()) flush();
  if (input_ == nullptr || inputEnded_) return nullptr;
  // Byte by byte from the FILE's buffer: unlike fgets, nothing already read is lost when a signal interrupts
  // the wait for more.
  std::string line;
  flockfile(input_);
  for (;;) {
    int c = getc_unlocked(input_);
    if (c == EOF) {
      if (ferror_unlocked(input_) && errno == EINTR) {
        clearerr_unlocked(input_);
        continue;
      }
      // A read that ran out of time leaves half a line, which is no line the peer finished.
      if (ferror_unlocked(input_) && (errno == EAGAIN || errno == EWOULDBLOCK)) line.clear();
      inputEnded_ = true;
      break;
    }
    if (lineLimit_ != 0 && line.size() >= lineLimit_) {
      lineTooLong_ = true;
      inputEnded_ = true;
      break;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  funlockfile(input_);
  if (line.empty() || lineTooLong_) return nullptr;
  if (chomp == 1 && line.back() == '\n') {
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return std::make_unique<String>(line.c_str());
}

bool Stream::holdsWholeLine() const {
#ifdef __GLIBC__
  // Only glibc's FILE shows its buffer; elsewhere every read is taken for one that may wait.
  if (input_ == nullptr) return false;
  const char* start = input_->_IO_read_ptr;
  const char* end = input_->_IO_read_end;
  return start != nullptr && start < end &&
         std::memchr(start, '\n', static_cast<std::size_t>(end - start)) != nullptr;
#else
  return false;
#endif
}

std::unique_ptr<Chunk> Stream::readChunk() {
  auto chunk = std::make_unique<Chunk>();
  const std::size_t got = read(chunk->data(), static_cast<std::size_t>(chunk->capacity()));
  if (got == 0) return nullptr;
  chunk->setLength(static_cast<int>(got));
  return chunk;
}

std::size_t Stream::read(char* buffer, std::size_t size) {
  flush();
  if (input_ == nullptr || inputEnded_) return 0;
  std::size_t got = 0;
  while (got < size) {
    got += std::fread(buffer + got, 1, size - got, input_);
    if (got == size) break;
    if (std::ferror(input_) && errno == EINTR) {
      std::clearerr(input_);
      continue;
    }
    inputEnded_ = true;
    break;
  }
  return got;
}

std::size_t Stream::heldInput() const {
  if (input_ == nullptr || inputEnded_) return 0;
  // What the C library has read ahead into the FILE's buffer (glibc keeps it between these two pointers).
  return static_cast<std::size_t>(input_->_IO_read_end - input_->_IO_read_ptr);
}

void Stream::writeLine(const char* text) {
  // One write for the line and its end: the peer reads line by line, and a line in two pieces costs it a
  // wake-up and both sides a system call more.
  const char* line = text != nullptr ? text : "";
  const std::size_t terminator = static_cast<std::size_t>(lineTerminator_.length());
  if (holdLimit_ != 0) {
    held_.append(line).append(lineTerminator_.text(), terminator);
    if (held_.size() >= holdLimit_) flush();
    return;
  }
  line_.assign(line);
  line_.append(lineTerminator_.text(), terminator);
  writeBytes(line_.data(), line_.size());
}

void Stream::writeLine(const String& text) { writeLine(text.text()); }

void Stream::write(const void* data, int length) {
  if (data == nullptr || length <= 0) return;
  put(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

void Stream::write(const char* text) {
  if (text == nullptr) return;
  put(text, std::strlen(text));
}

void Stream::write(const String& text) { put(text.text(), static_cast<std::size_t>(text.length())); }

void Stream::put(const char* data, std::size_t length) {
  if (length == 0) return;
  if (holdLimit_ == 0 || (held_.empty() && length >= holdLimit_)) {
    writeBytes(data, length);
    return;
  }
  held_.append(data, length);
  if (held_.size() >= holdLimit_) flush();
}

void Stream::holdOutput(std::size_t bytes) {
  flush();
  holdLimit_ = bytes;
}

void Stream::flush() {
  if (held_.empty()) return;
  writeBytes(held_.data(), held_.size());
  held_.clear();
}

void Stream::writeBytes(const char* data, std::size_t length) {
  if (output_ == nullptr || length == 0) return;
  // Text left in the FILE's own buffer must go out first, or these bytes would overtake it.
  std::fflush(output_);
  if (outputIsSocket_) {
    Socket::sendAll(fileno(output_), data, length);
  } else {
    Socket::writeAll(fileno(output_), data, length);
  }
}

int Stream::inputFd() { return input_ == nullptr ? -1 : fileno(input_); }

int Stream::outputFd() {
  flush();
  return output_ == nullptr ? -1 : fileno(output_);
}

void Stream::close() {
  flush();
  if (input_ != nullptr) std::fclose(input_);
  if (output_ != nullptr && output_ != input_) std::fclose(output_);
  releaseFiles();
}

void Stream::setReadTimeout(int seconds) {
  // Readers set it before every line; the descriptor is asked and set only when something changed.
  int fd = inputFd();
  if (fd == timeoutFd_ && seconds == timeoutSeconds_) return;
  if (!inputIsSocket_) inputIsSocket_ = Socket::isSocket(fd);
  if (*inputIsSocket_) Socket::setReceiveTimeout(fd, seconds);
  timeoutFd_ = fd;
  timeoutSeconds_ = seconds;
}

void Stream::setLineTerminator(const char* text) { lineTerminator_ = String(text); }

void Stream::setInput(std::FILE* input) {
  input_ = input;
  timeoutFd_ = -1;
  inputIsSocket_.reset();
  inputEnded_ = false;
  lineTooLong_ = false;
}

void Stream::setSocketInput(std::FILE* input) {
  setInput(input);
  inputIsSocket_ = input != nullptr;
}

void Stream::setOutput(std::FILE* output) {
  output_ = output;
  outputIsSocket_ = output != nullptr && Socket::isSocket(fileno(output));
}

void Stream::releaseFiles() {
  input_ = nullptr;
  inputIsSocket_.reset();
  output_ = nullptr;
  outputIsSocket_ = false;
}
