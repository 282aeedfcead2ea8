// What a fuzz target does when a property of the code under test fails: it says which, and aborts, so that
// libFuzzer keeps the input as a crash.
#ifndef MORVANE_FUZZ_FUZZCHECK_H_
#define MORVANE_FUZZ_FUZZCHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>

inline void fuzzCheck(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz property failed: %s\n", property);
  std::abort();
}

// The input as a C text: the outside world hands these parsers NUL-terminated texts, so the input ends at its
// first NUL.
inline std::string fuzzText(const unsigned char* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  return text.substr(0, text.find('\0'));
}

// Every byte as "%" and two hexadecimal digits, the form a browser may send any byte in.
inline std::string percentEncoded(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string encoded;
  for (unsigned char c : text) {
    encoded += '%';
    encoded += digits[c >> 4];
    encoded += digits[c & 0x0F];
  }
  return encoded;
}

#endif  // MORVANE_FUZZ_FUZZCHECK_H_
