// Decoding of query strings and posted forms.
#include "frontend/UrlDecode.h"

#include <string>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::unique_ptr<String> urlDecode(const String& text) {
  // Decoded into a buffer reserved once and handed over whole: growing the result a byte at a time made a
  // large form cost time with the square of its size.
  std::string decoded;
  const char* bytes = text.text();
  const int length = text.length();
  decoded.reserve(static_cast<std::size_t>(length));
  for (int i = 0; i < length; ++i) {
    char c = bytes[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      const int high = i + 1 < length ? hexValue(bytes[i + 1]) : -1;
      const int low = i + 2 < length ? hexValue(bytes[i + 2]) : -1;
      i += 2;
      // A broken escape stands for no byte rather than for one the sender never meant.
      if (high < 0 || low < 0) continue;
      c = static_cast<char>(high * 16 + low);
    }
    if (c == '\0') break;
    decoded.push_back(c);
  }
  return std::make_unique<String>(decoded.c_str());
}
