// Decoding of query strings and posted forms.
#include "frontend/UrlDecode.h"

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::unique_ptr<String> urlDecode(const String& text) {
  auto decoded = std::make_unique<String>();
  const char* bytes = text.text();
  const int length = text.length();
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
    decoded->append(c);
  }
  return decoded;
}
