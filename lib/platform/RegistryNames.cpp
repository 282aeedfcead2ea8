// Case folding, ordering and directory names of registry names.
#include "lib/platform/RegistryNames.h"

#include "lib/AsciiCase.h"

namespace {

// The encoder and decoder share this test, so they agree on which bytes stand unescaped. Changing
// the set would make directory names already on disk that are affected by it undecodable.
bool keptAsIs(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is never written, so it never decodes
}

}  // namespace

bool registryNamesEqual(const std::string& a, const std::string& b) {
  return compareRegistryNames(a, b) == 0;
}

int compareRegistryNames(const std::string& a, const std::string& b) {
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not plain char is
    // signed. Folding to upper case puts "_" (0x5F) after the letters.
    unsigned char x = static_cast<unsigned char>(asciiUpper(a[i]));
    unsigned char y = static_cast<unsigned char>(asciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  // With the common part equal the shorter name sorts first, "ab" before "ABC".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string encodeKeyName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(name.size());
  for (char raw : name) {
    // Folding comes before the test, so "My Key" gives "my%20key" and capitals are not escaped.
    char c = asciiLower(raw);
    if (keptAsIs(c)) {
      result += c;
    } else {
      unsigned char byte = static_cast<unsigned char>(c);
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
  }
  return result;
}

bool decodeKeyName(const std::string& directoryName, std::string* name) {
  if (directoryName.empty()) return false;
  // Built aside, so *name stays untouched when a later byte is refused.
  std::string result;
  for (std::size_t i = 0; i < directoryName.size(); ++i) {
    char c = directoryName[i];
    if (keptAsIs(c)) {
      result += c;
      continue;
    }
    // Both digits must exist: "%2" fails as 0 + 2 >= 2, while "%2E" passes.
    if (c != '%' || i + 2 >= directoryName.size()) return false;
    int high = hexValue(directoryName[i + 1]);
    int low = hexValue(directoryName[i + 2]);
    if (high < 0 || low < 0) return false;
    char byte = static_cast<char>(high * 16 + low);
    // An escape of a byte that is kept as it is, or of an upper-case letter, is not what the encoder writes.
    if (keptAsIs(byte) || asciiLower(byte) != byte || byte == '\0') return false;
    result += byte;
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  *name = result;
  return true;
}

std::vector<std::string> splitRegistryPath(const std::string& path) {
  std::vector<std::string> segments;
  if (path.empty()) return segments;
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type end = path.find('\\', start);
    if (end == std::string::npos) {
      // After a trailing separator start equals the size, which substr allows, so "a\" yields "a"
      // and "".
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}
