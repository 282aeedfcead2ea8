// The parts of the browser's HTTP request beyond its variables that a media answer depends on: the method
// (HEAD asks for the header lines alone) and the range and condition header fields. Every front end finds
// them its own way (the CGI in its environment, the plug-in in the web server's header block) and hands them
// to a get through this one table, as the system variables of docs/protocol.md.
#ifndef MORVANE_FRONTEND_HTTPREQUESTFIELDS_H_
#define MORVANE_FRONTEND_HTTPREQUESTFIELDS_H_

#include <functional>
#include <string>

#include "frontend/RequestInfo.h"

class HttpRequestFields {
 public:
  // Gives the value of the header field of the name in lower case ("if-none-match"), or null.
  using FieldLookup = std::function<const char*(const char* lowerCaseName)>;

  // Sets the system variables of a get: the method when it is HEAD (method null: unknown), and the fields
  // that lookup finds. A request of another kind is left as it is.
  static void handOver(const char* method, const FieldLookup& lookup, RequestInfo& request);

  // The CGI environment variable of a field (RFC 3875, 4.1.18): "if-none-match" is "HTTP_IF_NONE_MATCH".
  static std::string cgiVariableOf(const char* lowerCaseName);

  // Whether the request asks for the header lines alone, so that an answer without its body is whole.
  static bool isHeadOnly(const RequestInfo& request);
};

#endif  // MORVANE_FRONTEND_HTTPREQUESTFIELDS_H_
