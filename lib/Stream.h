// The one interface of every channel the system talks through: standard input and output, files, TCP
// connections and named pipes. Reading goes through a C library FILE; what is written reaches the channel at
// once, without a buffer in between, because the peers answer line by line, unless the stream is told to
// hold its output until the next read (holdOutput).
#ifndef MORVANE_LIB_STREAM_H_
#define MORVANE_LIB_STREAM_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "lib/Chunk.h"
#include "lib/Object.h"
#include "lib/String.h"

class Stream : public Object {
 public:
  Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // Closes the FILEs the stream still holds.
  ~Stream() override;

  // The next line, or null at end of input or when there is no input. With chomp = 1 the final "\n" and a
  // "\r" directly before it are removed; with any other value the line keeps them. A line is returned whole
  // up to the line limit; a last line without "\n" is returned as it is, and the next call gives null. A
  // line longer than the limit ends the input: null, and lineTooLong() tells why.
  virtual std::unique_ptr<String> readLine(int chomp);
  // Up to 1024 bytes of input (fewer only at end of input), or null at end of input or without input.
  virtual std::unique_ptr<Chunk> readChunk();
  // Up to size bytes of input into buffer (fewer only at end of input): how many, 0 at its end or without
  // input.
  std::size_t read(char* buffer, std::size_t size);
  // How many bytes of input the stream holds, read from the channel and not yet taken; a read of that many
  // waits for nothing, and the input then goes on at inputFd() itself.
  std::size_t heldInput() const;

  // text and then the line terminator. All writes do nothing when there is no output; a write to a peer that
  // has gone away is lost, and the next read shows the end of input.
  virtual void writeLine(const char* text);
  virtual void writeLine(const String& text);
  // Exactly length bytes.
  virtual void write(const void* data, int length);
  virtual void write(const char* text);
  virtual void write(const String& text);

  // The descriptor of the input and of the output, or -1 when there is none. What the stream holds of its
  // output goes out first, so that whatever the caller writes to the descriptor comes after it.
  virtual int inputFd();
  virtual int outputFd();

  // Closes the input and the output (and, in subclasses, the channel), after sending what it holds;
  // afterwards the stream reads and writes nothing.
  virtual void close();

  // From now on, what is written is held, up to bytes at a time, and goes out in one piece before the next
  // read (readLine, readChunk, read), the close, or as soon as bytes are held; 0 (the default) sends every
  // write at once. A peer that answers line by line still gets every line before it is asked for its
  // answer, in fewer system calls and wake-ups than a write each.
  void holdOutput(std::size_t bytes);
  // Sends what is held now.
  void flush();

  // The most bytes a line may hold, its line end included; 0 (the default) means no limit. A peer that sends
  // a longer line must not make the reader grow without bound.
  void setLineLimit(std::size_t bytes) { lineLimit_ = bytes; }
  bool lineTooLong() const { return lineTooLong_; }
  // Makes a read from a socket that waits longer than seconds for data end the input, as if the peer had
  // closed the connection, except that the part of a line read before is dropped (0: wait without limit).
  // Does nothing for an input that is no socket.
  void setReadTimeout(int seconds);

  // "\n" until replaced; connection servers use "\r\n" towards the front ends.
  virtual void setLineTerminator(const char* text);
  const String& lineTerminator() const { return lineTerminator_; }

 protected:
  // The stream takes over the FILE and closes it in close(); null means none.
  void setInput(std::FILE* input);
  // The same, for an input known to be a socket, which then need not be asked.
  void setSocketInput(std::FILE* input);
  void setOutput(std::FILE* output);
  std::FILE* input() const { return input_; }
  std::FILE* output() const { return output_; }
  // Forgets the FILEs without closing them (for streams whose FILEs belong to the process).
  void releaseFiles();

  // Where every write ends up. This one writes to the output FILE's descriptor, after whatever the FILE
  // itself still buffers; channels that write elsewhere override it.
  virtual void writeBytes(const char* data, std::size_t length);

 private:
  std::FILE* input_;
  std::FILE* output_;
  bool outputIsSocket_;
  // Set once the input has ended or failed, so that later reads give null at once.
  bool inputEnded_;
  std::size_t lineLimit_ = 0;
  // The read timeout last set, and on which descriptor (-1: none yet).
  int timeoutFd_ = -1;
  int timeoutSeconds_ = -1;
  // Whether the input is a socket, once known.
  std::optional<bool> inputIsSocket_;
  bool lineTooLong_ = false;
  String lineTerminator_;
  // Whether the input FILE has a whole line in its buffer already, so that reading it does not wait.
  bool holdsWholeLine() const;
  // Where every write goes: held, or straight on to writeBytes.
  void put(const char* data, std::size_t length);

  // writeLine's line with its terminator, kept so that its room is reused from line to line.
  std::string line_;
  std::size_t holdLimit_ = 0;
  std::string held_;
};

#endif  // MORVANE_LIB_STREAM_H_
