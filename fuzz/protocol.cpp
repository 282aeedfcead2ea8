// Fuzzes the readers of the line protocol between front ends and connection servers: the line reader of
// Stream and the value blocks of UrlEncodeStream. The input is what a peer sends.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "lib/Stream.h"
#include "lib/UrlEncodeStream.h"

namespace {

// A stream that reads the given bytes and keeps what is written to it.
class MemoryStream : public Stream {
 public:
  explicit MemoryStream(const std::string& input) : input_(input) {
    if (!input_.empty()) setInput(fmemopen(input_.data(), input_.size(), "r"));
  }
  ~MemoryStream() override { close(); }

  std::string written;

 protected:
  void writeBytes(const char* data, std::size_t length) override { written.append(data, length); }

 private:
  std::string input_;
};

std::size_t linesIn(const std::string& input) {
  std::size_t lines = 0;
  for (char c : input) lines += c == '\n';
  return lines + (!input.empty() && input.back() != '\n');
}

void checkLines(const std::string& input) {
  for (int chomp : {0, 1}) {
    MemoryStream stream(input);
    std::size_t lines = 0;
    while (std::unique_ptr<String> line = stream.readLine(chomp)) {
      lines++;
      const char* newline = std::strchr(line->text(), '\n');
      fuzzCheck(newline == nullptr || (chomp == 0 && newline[1] == '\0'), "a line ends at its first newline");
    }
    fuzzCheck(lines == linesIn(input), "every line of the input is read, and no more");
    fuzzCheck(stream.readLine(chomp) == nullptr, "the input stays ended");
  }
}

// With a line limit, no line longer than the limit comes back, and the first one that is longer ends the
// input for good.
void checkLineLimit(const std::string& input) {
  const std::size_t limit = 1 + static_cast<unsigned char>(input.empty() ? 0 : input[0]) % 64;
  MemoryStream stream(input);
  stream.setLineLimit(limit);
  while (std::unique_ptr<String> line = stream.readLine(0)) {
    fuzzCheck(static_cast<std::size_t>(line->length()) <= limit, "a line stays within the limit");
    fuzzCheck(!stream.lineTooLong(), "a line comes back only while none was too long");
  }
  fuzzCheck(stream.readLine(0) == nullptr, "the input stays ended after a line too long");
}

void checkValueBlocks(const std::string& input) {
  MemoryStream stream(input);
  UrlEncodeStream decoder(&stream, 0);
  String value;
  for (std::size_t blocks = linesIn(input) + 1; blocks > 0; blocks--) {
    String* got = decoder.readDecoded(value);
    fuzzCheck(got == nullptr || got == &value, "a value is read into the caller's text");
    fuzzCheck(value.length() <= static_cast<int>(input.size()), "decoding never lengthens a value");
  }
}

// What a front end sends as a value block comes back byte for byte.
void checkRoundTrip(const std::string& value) {
  MemoryStream sent("");
  sent.setLineTerminator("\r\n");
  UrlEncodeStream encoder(&sent, 0);
  encoder.write(value.data(), static_cast<int>(value.size()));
  encoder.finish();
  for (std::size_t start = 0; start < sent.written.size();) {
    std::size_t end = sent.written.find('\n', start);
    fuzzCheck(end != std::string::npos && end - start <= 73, "an encoded line holds at most 73 characters");
    start = end + 1;
  }

  MemoryStream received(sent.written);
  UrlEncodeStream decoder(&received, 0);
  String got;
  decoder.readDecoded(got);
  const bool same = got.length() == static_cast<int>(value.size()) &&
                    std::memcmp(got.text(), value.data(), value.size()) == 0;
  fuzzCheck(same, "a value block decodes to the value sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  checkLines(input);
  checkLineLimit(input);
  checkValueBlocks(input);
  checkRoundTrip(input);
  return 0;
}
