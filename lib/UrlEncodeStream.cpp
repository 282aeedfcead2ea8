// Percent-encoding of values into short lines on another stream, and the decoding of such lines.
#include "lib/UrlEncodeStream.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";
// A line of encoded text is sent as soon as it holds more than this many characters.
constexpr std::size_t kLineLength = 70;

bool isAsciiAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Decodes one line into value; true when the line holds the end mark "#".
bool decodeLine(const String& line, std::string& value) {
  const char* text = line.text();
  const int length = line.length();
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '#') return true;
    if (isAsciiAlphanumeric(static_cast<unsigned char>(c))) {
      value.push_back(c);
    } else if (c == '+') {
      value.push_back(' ');
    } else if (c == '%') {
      int high = i + 1 < length ? hexValue(text[++i]) : 0;
      int low = i + 1 < length ? hexValue(text[++i]) : 0;
      value.push_back(static_cast<char>(high * 16 + low));
    }
  }
  return false;
}

}  // namespace

UrlEncodeStream::UrlEncodeStream(Stream* target, int owns) : target_(target), owns_(owns == 1) {}

UrlEncodeStream::~UrlEncodeStream() {
  if (owns_) delete target_;
}

std::unique_ptr<String> UrlEncodeStream::readLine(int) { return nullptr; }

std::unique_ptr<Chunk> UrlEncodeStream::readChunk() { return nullptr; }

void UrlEncodeStream::write(const void* data, int length) {
  if (target_ == nullptr) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  if (bytes == nullptr || length < 0) length = 0;
  std::string line;
  for (int i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (isAsciiAlphanumeric(c)) {
      line.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      line.push_back('+');
    } else {
      line.push_back('%');
      line.push_back(kHexDigits[c >> 4]);
      line.push_back(kHexDigits[c & 0x0F]);
    }
    if (line.size() > kLineLength) {
      line.push_back('\n');
      target_->write(line.c_str());
      line.clear();
    }
  }
  line.push_back('\n');
  target_->write(line.c_str());
}

void UrlEncodeStream::write(const char* text) {
  write(text, text == nullptr ? 0 : static_cast<int>(std::strlen(text)));
}

void UrlEncodeStream::write(const String& text) { write(text.text(), text.length()); }

void UrlEncodeStream::writeLine(const char* text) {
  write(text);
  write(lineTerminator());
}

void UrlEncodeStream::close() {}

void UrlEncodeStream::finish() {
  if (target_ != nullptr) target_->writeLine("#");
}

String* UrlEncodeStream::readDecoded(String& out) {
  out.clear();
  if (target_ == nullptr) return nullptr;
  std::string value;
  bool ended = false;
  while (!ended) {
    std::unique_ptr<String> line = target_->readLine(1);
    if (!line) break;
    ended = decodeLine(*line, value);
  }
  // String takes text up to a NUL; a decoded NUL byte goes in on its own.
  for (std::size_t start = 0; start <= value.size();) {
    std::size_t nul = value.find('\0', start);
    if (nul == std::string::npos) {
      out.append(value.c_str() + start);
      break;
    }
    out.append(value.substr(start, nul - start).c_str());
    out.append('\0');
    start = nul + 1;
  }
  return out.length() > 0 ? &out : nullptr;
}
