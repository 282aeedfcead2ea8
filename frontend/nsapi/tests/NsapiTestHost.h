// A host of the server interface for the plug-in's tests: it loads the built plug-in mvnsapi.so as a web
// server would, hands it one request made of parameter blocks, and keeps what the plug-in answers (status,
// reason, the response headers as they stood when the response started, the body) for the test to look at.
#ifndef MORVANE_FRONTEND_NSAPI_TESTS_NSAPITESTHOST_H_
#define MORVANE_FRONTEND_NSAPI_TESTS_NSAPITESTHOST_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frontend/nsapi/nsapi.h"

// The plug-in, loaded once for the test program.
class Plugin {
 public:
  // The NSMorvaneAuthTransProc of the plug-in built beside the tests.
  static ServerApplicationFunction authTrans();
  // Whether the plug-in exports symbol.
  static bool exports(const char* symbol);
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request as the web server hands it to the plug-in, and what came of it.
class HostedRequest {
 public:
  // A GET of path; the client's address is 127.0.0.1.
  explicit HostedRequest(const std::string& path);
  HostedRequest(const HostedRequest&) = delete;
  HostedRequest& operator=(const HostedRequest&) = delete;

  HostedRequest& withoutPath();
  HostedRequest& method(const std::string& method);
  HostedRequest& query(const std::string& query);
  // A request header, its name in lower case as the web server keeps it.
  HostedRequest& header(const std::string& name, const std::string& value);
  // A parameter of the directive that calls the plug-in.
  HostedRequest& parameter(const std::string& name, const std::string& value);
  // The request body; the content-length header is the test's to give.
  HostedRequest& posted(const std::string& bytes);

  // Calls the plug-in's entry and returns its result.
  int call();

  int status = 0;      // 0 while protocol_status has not been called
  std::string reason;  // empty for none
  int starts = 0;      // how often protocol_start_response was called
  Headers headers;     // the response headers when the response started
  std::string body;
  // What the plug-in wrote into the error log, a line each.
  std::vector<std::string> logLines;
  // A variable of rq->vars after the call, such as "HandledRequest".
  std::optional<std::string> variable(const std::string& name) const { return find(vars_, name); }
  // Every response header of that name, in order.
  std::vector<std::string> headerValues(const std::string& name) const;
  std::optional<std::string> responseHeader(const std::string& name) const;

  // Used by the interface functions.
  void startResponse(const pblock* srvhdrs);
  int nextBodyByte();

 private:
  static std::optional<std::string> find(const Headers& block, const std::string& name);

  bool withPath_ = true;
  std::string path_;
  Headers reqpb_;
  Headers requestHeaders_;
  Headers parameters_;
  std::string requestBody_;
  std::size_t bodyRead_ = 0;
  Headers vars_;
};

#endif  // MORVANE_FRONTEND_NSAPI_TESTS_NSAPITESTHOST_H_
