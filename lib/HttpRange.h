// The "Range" header of a request read against a representation of known size, as RFC 9110 (14.1, 14.2)
// has it: one satisfiable range is served alone; a header that is not a valid byte-range set, or names
// another unit, is ignored; a set of which no range is satisfiable is refused; a set of several ranges is
// served as the whole representation, which the RFC allows a server to do.
#ifndef MORVANE_LIB_HTTPRANGE_H_
#define MORVANE_LIB_HTTPRANGE_H_

#include <cstdint>
#include <string_view>

struct HttpRange {
  enum class Kind {
    Whole,          // no range applies: the whole representation, status 200
    Part,           // first and length: status 206
    Unsatisfiable,  // status 416 with "Content-Range: bytes */size"
  };
  Kind kind = Kind::Whole;
  int64_t first = 0;
  int64_t length = 0;

  // Reads header (the field's value as it came) for a representation of size bytes. An empty
  // representation has no byte to name, and any range of it is ignored.
  static HttpRange read(std::string_view header, int64_t size);
};

#endif  // MORVANE_LIB_HTTPRANGE_H_
