// The request record of the plug-in: the protocol client of the front ends, with the answer handed to the web
// server through the server interface instead of written to standard output. What the servers send (header
// lines, an empty line, the body) becomes the status, the response headers and the body of the web server's
// own response; the plug-in's error page goes out the same way, at most once a request.
#ifndef MORVANE_FRONTEND_NSAPI_NSAPIREQUESTINFO_H_
#define MORVANE_FRONTEND_NSAPI_NSAPIREQUESTINFO_H_

#include <string>

#include "frontend/RequestInfo.h"
#include "frontend/nsapi/nsapi.h"

class NsapiRequestInfo : public RequestInfo {
 public:
  NsapiRequestInfo(Session* sn, Request* rq) : sn_(sn), rq_(rq) {}

  // RequestInfo::send; a failure that has not answered the request yet gets page 2003 first. Whatever header
  // lines are still held back go out at the end.
  void send() override;
  // The plug-in's error page: status 500 and its headers, unless the request has been answered already.
  void writeError(int code) override;
  // Header lines are held back until the empty line after them; from there on everything is the body.
  void writeOut(const char* data, int length) override;

  // Hands the header lines in text to the web server (the response headers, a redirect's status) and returns
  // where the body starts: past the line that ends the headers and the CR and LF characters after it.
  std::size_t setHeaders(const std::string& text);
  // Whether the response has been started.
  bool answered() const { return started_; }
  // Whether the response has begun and not come to its end, so that a failure now leaves it unfinished (an
  // error page and an answer of the servers relayed to its end are whole).
  bool unfinished() const { return started_ && !errorPage_ && !relayed_; }

 protected:
  void relayAnswer(Answer answer) override;
  // The cookies expire with page 2005 itself.
  void writeExpiredCookies() override {}

 private:
  // Hands on what is held back as headers and starts the response, once.
  void startResponse(const std::string& headers);
  void writeBody(const char* data, std::size_t length);
  // Removes every entry named name from the response headers.
  void removeHeader(const char* name);

  Session* sn_;
  Request* rq_;
  int status_ = 200;
  const char* reason_ = nullptr;
  std::string heldBack_;
  bool started_ = false;
  bool errorPage_ = false;
  bool relayed_ = false;
  long long bodyLength_ = 0;
};

#endif  // MORVANE_FRONTEND_NSAPI_NSAPIREQUESTINFO_H_
