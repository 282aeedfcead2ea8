// The framing that carries a variable's value of any content across the line protocol: what is written is
// percent-encoded into lines of at most 73 characters on the target stream, and "#" on a line of its own ends
// the value. The same class reads such a value back.
#ifndef MORVANE_LIB_URLENCODESTREAM_H_
#define MORVANE_LIB_URLENCODESTREAM_H_

#include "lib/Stream.h"
#include "lib/String.h"

class UrlEncodeStream : public Stream {
 public:
  // Writes to (and readDecoded reads from) target; with owns = 1 the target is deleted with this stream.
  UrlEncodeStream(Stream* target, int owns);
  ~UrlEncodeStream() override;

  // Nothing to read through the encoder itself: both give null.
  std::unique_ptr<String> readLine(int chomp) override;
  std::unique_ptr<Chunk> readChunk() override;

  // Each write encodes its bytes (letters and digits stay, a blank becomes "+", every other byte "%" and two
  // upper-case hex digits) and sends them as lines ending in "\n": a line ends as soon as it holds more than
  // 70 characters, and the last one (which may be empty) ends the write. writeLine encodes text and then
  // this stream's own terminator, so a newline travels as %0A.
  void write(const void* data, int length) override;
  void write(const char* text) override;
  void write(const String& text) override;
  // text, then the terminator, each a write of its own as described above.
  void writeLine(const char* text) override;
  void writeLine(const String& text) override { writeLine(text.text()); }
  // Does nothing: the target stays open.
  void close() override;

  // Ends one value: the line "#" with the target's terminator.
  void finish();
  // Reads one value from the target into out (cleared first) up to the line "#" or the end of input; returns
  // &out, or null when the value is empty.
  String* readDecoded(String& out);

 private:
  Stream* target_;
  bool owns_;
};

#endif  // MORVANE_LIB_URLENCODESTREAM_H_
