// Fuzzes what a media answer makes of the browser's Range, If-Range, If-None-Match and If-Modified-Since
// header fields. The input is up to three lines: the Range value, an If-None-Match or If-Range value, a date.
// Properties: a part lies inside the representation and is never empty; an empty representation is always
// served whole; a date that parses formats back to itself; a condition never turns a range into another one.
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "lib/HttpConditions.h"
#include "lib/HttpDate.h"
#include "lib/HttpRange.h"

namespace {

std::string lineOf(const std::string& text, int number) {
  std::size_t start = 0;
  for (int i = 0; i < number; i++) {
    start = text.find('\n', start);
    if (start == std::string::npos) return "";
    start++;
  }
  return text.substr(start, text.find('\n', start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = fuzzText(data, size);
  const std::string range = lineOf(text, 0);
  const std::string tags = lineOf(text, 1);
  const std::string date = lineOf(text, 2);
  for (int64_t length : {int64_t{0}, int64_t{1}, int64_t{100}, int64_t{1} << 40}) {
    const HttpRange r = HttpRange::read(range, length);
    if (r.kind == HttpRange::Kind::Part) {
      fuzzCheck(r.length > 0 && r.first >= 0 && r.first < length && r.length <= length - r.first,
                "a part lies inside the representation");
    }
    if (length == 0) fuzzCheck(r.kind == HttpRange::Kind::Whole, "an empty representation is served whole");

    const HttpRepresentation representation{"\"0123\"", 784111777, length};
    const HttpAnswer answer = HttpAnswer::decide({tags, date, tags, range}, representation);
    if (!answer.notModified && answer.range.kind != HttpRange::Kind::Whole) {
      fuzzCheck(
          answer.range.kind == r.kind && answer.range.first == r.first && answer.range.length == r.length,
          "a condition only keeps or drops the range");
    }
  }
  if (std::optional<int64_t> seconds = httpdate::parse(date)) {
    fuzzCheck(*seconds >= 0, "a date lies after the epoch");
    fuzzCheck(httpdate::parse(httpdate::format(*seconds)) == seconds, "a formatted date reads back");
  }
  noneMatchNames(tags, "\"0123\"");
  return 0;
}
