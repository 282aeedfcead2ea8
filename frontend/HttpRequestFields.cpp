// The method and the header fields a get passes on, and how each front end names them.
#include "frontend/HttpRequestFields.h"

#include "lib/AsciiCase.h"
#include "lib/Protocol.h"
#include "lib/String.h"

namespace {

struct Field {
  const char* lowerCaseName;
  const char* variable;
};

constexpr Field kFields[] = {
    {"range", protocol::kHttpRangeVariable},
    {"if-range", protocol::kHttpIfRangeVariable},
    {"if-none-match", protocol::kHttpIfNoneMatchVariable},
    {"if-modified-since", protocol::kHttpIfModifiedSinceVariable},
};

}  // namespace

void HttpRequestFields::handOver(const char* method, const FieldLookup& lookup, RequestInfo& request) {
  if (request.kind() != RequestInfo::Get) return;
  // Only HEAD changes the answer; a get by any other method goes as it always has.
  if (method != nullptr && String(method).equals(protocol::kHeadMethod))
    request.setSystemVar(protocol::kHttpMethodVariable, String(method));
  for (const Field& field : kFields) {
    if (const char* value = lookup(field.lowerCaseName)) request.setSystemVar(field.variable, String(value));
  }
}

std::string HttpRequestFields::cgiVariableOf(const char* lowerCaseName) {
  std::string name = "HTTP_";
  for (const char* c = lowerCaseName; *c != '\0'; ++c) name += *c == '-' ? '_' : asciiUpper(*c);
  return name;
}

bool HttpRequestFields::isHeadOnly(const RequestInfo& request) {
  const String* method = request.systemVar(protocol::kHttpMethodVariable);
  return request.kind() == RequestInfo::Get && method != nullptr && method->equals(protocol::kHeadMethod);
}
