// How a GET or HEAD of one representation is answered, from the condition and range headers of the request
// and the representation's validators, in the order of RFC 9110 (13.2.2): If-None-Match (or, without it,
// If-Modified-Since) first, then Range under If-Range.
#ifndef MORVANE_LIB_HTTPCONDITIONS_H_
#define MORVANE_LIB_HTTPCONDITIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/HttpRange.h"

// The request's header fields that take part, each absent when the request has none.
struct HttpConditionHeaders {
  std::optional<std::string> ifNoneMatch;
  std::optional<std::string> ifModifiedSince;
  std::optional<std::string> ifRange;
  std::optional<std::string> range;
};

// What identifies the representation: its strong entity tag with quotes (empty when unknown), the time it
// was last changed in seconds since the epoch (0 when unknown), and its size.
struct HttpRepresentation {
  std::string etag;
  int64_t modified = 0;
  int64_t size = 0;
};

struct HttpAnswer {
  // notModified: status 304; otherwise range says which bytes (status 200, 206 or 416).
  bool notModified = false;
  HttpRange range;

  static HttpAnswer decide(const HttpConditionHeaders& headers, const HttpRepresentation& representation);
};

// Whether the If-None-Match value list (a "*" or entity tags) names etag, compared weakly (RFC
// 9110, 8.8.3.2). A list that does not parse names nothing.
bool noneMatchNames(std::string_view list, const std::string& etag);

#endif  // MORVANE_LIB_HTTPCONDITIONS_H_
