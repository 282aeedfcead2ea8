// The plug-in's front end, the twin of MorvaneCGI: fills a request record from the web server's parameter
// blocks (the directive's parameters, the client, the request line, the headers, the query and the posted
// body) and runs the protocol client on it, with the answer going to the web server's response. One object
// serves one request on one thread.
#ifndef MORVANE_FRONTEND_NSAPI_MORVANEAPI_H_
#define MORVANE_FRONTEND_NSAPI_MORVANEAPI_H_

#include <memory>
#include <string>

#include "frontend/RequestLimits.h"
#include "frontend/nsapi/NsapiRequestInfo.h"
#include "frontend/nsapi/nsapi.h"
#include "lib/List.h"
#include "lib/PropertyList.h"
#include "lib/String.h"

class MorvaneAPI {
 public:
  MorvaneAPI(pblock* pb, Session* sn, Request* rq) : pb_(pb), sn_(sn), rq_(rq) {}
  MorvaneAPI(const MorvaneAPI&) = delete;
  MorvaneAPI& operator=(const MorvaneAPI&) = delete;
  ~MorvaneAPI();

  // The request kind that path names (its texts tested for login, get, logout and io in this order), or
  // RequestInfo::None when it names none.
  static int kindOf(const char* path);

  // createRequestInfo, then RequestInfo::send; the request is deleted afterwards, and whatever send throws
  // is thrown on after that (answeredBeforeFailure then says whether the response had begun). A request that
  // brings more than the front ends' limits allow is answered with the status 413 and page 2007 before
  // anything is sent, one whose body length cannot be read with the status 400 and the same page.
  void run();
  // Creates the request and fills it: setMethod, setVars, setMorvaneId (the cookie comes with the variables).
  void createRequestInfo();
  // Whether the failure that run threw came after the response had begun, so that the client cannot be
  // told of it with a page.
  bool answeredBeforeFailure() const { return answeredBeforeFailure_; }
  // The request between createRequestInfo and the end of run, null otherwise.
  NsapiRequestInfo* request() const { return request_.get(); }

  void setMethod();
  // serverUrl, clientName, the five parameter blocks, the query, the posted body, and then the request's
  // system and user variables out of varList.
  void setVars();
  void setServerURL();
  void setClientName();
  // The request headers as extractPBHeader takes them, but for the web server's credentials
  // ("authorization", "proxy-authorization"), which are left out, and the cookie header, which goes on
  // without the session's key.
  void extractHeaders();
  // Every entry of pb into varList as extractEntry takes it.
  void extractPBHeader(pblock* pb);
  // An entry into varList, its name as it stands but with the first letter made upper case; an entry whose
  // name or value holds "-" is left out.
  void extractEntry(const char* rawName, const char* value);
  // The posted body of a POST, as far as its announced length goes, or, for a body in chunks, to its end.
  // A request that brings more than the limits allow throws RequestTooLargeException; a length that is no
  // plain number throws MalformedRequestException.
  void extractQuery();
  // The length that the content-length header's text announces; SIZE_MAX for one beyond counting.
  static std::size_t announcedLength(const char* text);
  // Up to length bytes of buffer; reading stops at the end of the input, at an error and after a NUL byte.
  static std::unique_ptr<String> post2Query(netbuf* buffer, std::size_t length);
  void setVarlistFromArgs(const String& data);
  void separateNameValueAndSetVarlist(const std::string& piece);
  // The names of the request-variable table as system variables (exact names), "Cookie" as "cookie", every
  // other name as a user variable.
  void setVarsFromVarlist();
  // The session id and key from the browser's Cookie header as it came, read as the CGI front end reads
  // them (SessionCookie, this computer's name); a login has none.
  void setMorvaneId();

  // Decoded names to their values in arrival order.
  const PropertyList<List<String>>& varList() const { return varList_; }

 private:
  // Answers a request refused before it was sent with answer (writeTooLarge, writeBadRequest), and deletes
  // it.
  void refuse(void (RequestInfo::*answer)());

  pblock* pb_;
  Session* sn_;
  Request* rq_;
  std::unique_ptr<NsapiRequestInfo> request_;
  PropertyList<List<String>> varList_;
  // What the query and the posted body may bring, counted as they are split.
  RequestLimits limits_;
  // The Cookie request header as it came in among the headers; only the browser's own header names the
  // session, never a variable of the query or the body that is called the same.
  std::unique_ptr<String> cookieHeader_;
  bool answeredBeforeFailure_ = false;
};

#endif  // MORVANE_FRONTEND_NSAPI_MORVANEAPI_H_
