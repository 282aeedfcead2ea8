// The byte-range set of a "Range" header:
//   ranges-specifier = range-unit "=" range-set;  range-set = 1#range-spec  (elements may be empty)
//   range-spec = first-pos "-" [ last-pos ]  /  "-" suffix-length
#include "lib/HttpRange.h"

#include <optional>

#include "lib/AsciiCase.h"

namespace {

// Turns a Range header into one of three answers. The unit is checked first, then the set is cut
// at its commas and each element is parsed and measured against the size, while two counters keep
// how many ranges were given and how many can be satisfied. The counters decide the answer once
// the last element is read.
constexpr int64_t kHuge = INT64_MAX / 16;

bool isBytesUnit(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  if (unit.size() != kBytes.size()) return false;
  for (size_t i = 0; i < unit.size(); i++) {
    if (asciiLower(unit[i]) != kBytes[i]) return false;
  }
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A run of digits, held to kHuge (a position past any representation); nullopt when text is not all
// digits or is empty.
std::optional<int64_t> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // kHuge is a sixteenth of the largest int64_t, so ten times a smaller value plus a digit
    // cannot overflow, however many digits come.
    value = value >= kHuge ? kHuge : value * 10 + (c - '0');
  }
  return value;
}

struct Spec {
  bool suffix = false;
  int64_t first = 0;
  std::optional<int64_t> last;  // int-range only
  int64_t suffixLength = 0;
};

std::optional<Spec> spec(std::string_view text) {
  const size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  Spec s;
  // "-500" asks for the last 500 bytes; a lone "-" fails, as its number is empty.
  if (dash == 0) {
    std::optional<int64_t> length = number(text.substr(1));
    if (!length) return std::nullopt;
    s.suffix = true;
    s.suffixLength = *length;
    return s;
  }
  std::optional<int64_t> first = number(text.substr(0, dash));
  if (!first) return std::nullopt;
  s.first = *first;
  if (dash + 1 < text.size()) {
    s.last = number(text.substr(dash + 1));
    // "5-3" makes the spec invalid, not merely unsatisfiable, and read then ignores the whole
    // header.
    if (!s.last || *s.last < s.first) return std::nullopt;
  }
  return s;
}

}  // namespace

HttpRange HttpRange::read(std::string_view header, int64_t size) {
  HttpRange whole;
  const size_t equals = header.find('=');
  if (equals == std::string_view::npos || size <= 0) return whole;
  if (!isBytesUnit(header.substr(0, equals))) return whole;

  int specs = 0;
  int satisfiable = 0;
  HttpRange part;
  part.kind = Kind::Part;
  std::string_view rest = header.substr(equals + 1);
  for (;;) {
    const size_t comma = rest.find(',');
    const std::string_view element = trimmed(rest.substr(0, comma));
    if (!element.empty()) {
      std::optional<Spec> s = spec(element);
      if (!s) return whole;
      specs++;
      if (s->suffix) {
        // "-0" counts as a range but names no byte; alone it leads to Unsatisfiable.
        if (s->suffixLength > 0) {
          satisfiable++;
          part.length = s->suffixLength < size ? s->suffixLength : size;
          part.first = size - part.length;
        }
      } else if (s->first < size) {
        satisfiable++;
        // With size 1000, "990-" and "990-2000" both end at 999, giving length 10.
        const int64_t last = s->last && *s->last < size ? *s->last : size - 1;
        part.first = s->first;
        part.length = last - s->first + 1;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  // Only empty elements were found, as in "bytes=,".
  if (specs == 0) return whole;
  if (satisfiable == 0) {
    HttpRange refused;
    refused.kind = Kind::Unsatisfiable;
    return refused;
  }
  // part holds the last satisfiable range seen, so it is the answer only when a single spec was
  // given.
  return specs == 1 ? part : whole;
}
