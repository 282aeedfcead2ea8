// Conditional requests and ranges of one representation.
#include "lib/HttpConditions.h"

#include "lib/HttpDate.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An entity tag at the start of text: [W/] DQUOTE *etagc DQUOTE. Returns its length, 0 when there is none;
// weak tells whether it had the W/.
size_t entityTagAt(std::string_view text, bool& weak) {
  size_t at = 0;
  weak = text.substr(0, 2) == "W/";
  if (weak) at = 2;
  if (at >= text.size() || text[at] != '"') return 0;
  for (size_t i = at + 1; i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') return i + 1;
    if (c < 0x21 || c == 0x7f) return 0;
  }
  return 0;
}

// The opaque part of a tag: what follows the W/.
std::string_view opaque(std::string_view tag) { return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag; }

bool ifRangeHolds(std::string_view value, const HttpRepresentation& representation) {
  value = trimmed(value);
  bool weak = false;
  if (size_t length = entityTagAt(value, weak); length != 0) {
    // A weak tag never holds here; a strong one holds when it is the representation's own.
    return !weak && length == value.size() && !representation.etag.empty() && value == representation.etag;
  }
  std::optional<int64_t> date = httpdate::parse(value);
  return date && representation.modified != 0 && *date == representation.modified;
}

}  // namespace

bool noneMatchNames(std::string_view list, const std::string& etag) {
  list = trimmed(list);
  if (list == "*") return true;
  bool any = false;
  while (!list.empty()) {
    if (list.front() == ',' || isBlank(list.front())) {
      list.remove_prefix(1);
      continue;
    }
    bool weak = false;
    const size_t length = entityTagAt(list, weak);
    if (length == 0) return false;
    if (!etag.empty() && opaque(list.substr(0, length)) == opaque(etag)) any = true;
    list.remove_prefix(length);
    list = trimmed(list);
    if (!list.empty() && list.front() != ',') return false;
  }
  return any;
}

HttpAnswer HttpAnswer::decide(const HttpConditionHeaders& headers, const HttpRepresentation& representation) {
  HttpAnswer answer;
  if (headers.ifNoneMatch) {
    answer.notModified = noneMatchNames(*headers.ifNoneMatch, representation.etag);
  } else if (headers.ifModifiedSince && representation.modified != 0) {
    std::optional<int64_t> since = httpdate::parse(trimmed(*headers.ifModifiedSince));
    answer.notModified = since && representation.modified <= *since;
  }
  if (answer.notModified || !headers.range) return answer;
  if (headers.ifRange && !ifRangeHolds(*headers.ifRange, representation)) return answer;
  answer.range = HttpRange::read(*headers.range, representation.size);
  return answer;
}
