// The CGI front end: reads the CGI variables of a request (program name, cookie, request method, query string
// or posted form, server and client names) into a RequestInfo and runs the protocol client on it. The
// variables and streams come from an exchange: the process's own for the CGI program, a request's records for
// the FastCGI front end. The dispatcher also runs one in-process to log a public session in.
#ifndef MORVANE_FRONTEND_MORVANECGI_H_
#define MORVANE_FRONTEND_MORVANECGI_H_

#include <memory>

#include "frontend/CgiExchange.h"
#include "frontend/RequestInfo.h"
#include "frontend/RequestLimits.h"
#include "lib/List.h"
#include "lib/PropertyList.h"
#include "lib/Runnable.h"
#include "lib/String.h"

class MorvaneCGI : public Runnable {
 public:
  // The name is one of the front end's four program names, compared exactly, and selects the kind of
  // request. Copies the name; the request is read from exchange and answered there. The process's own
  // exchange sets "LANG=C" in the process environment when LANG is not set.
  explicit MorvaneCGI(const char* programName, CgiExchange& exchange = CgiExchange::process());
  MorvaneCGI(const MorvaneCGI&) = delete;
  MorvaneCGI& operator=(const MorvaneCGI&) = delete;
  ~MorvaneCGI() override;

  // createRequestInfo, RequestInfo::send, and the request is deleted; an Exception of send is thrown on after
  // the request has been deleted.
  void run() override;
  // Whether the last run wrote anything to standard output (a page, or the server's answer).
  bool answered() const { return answered_; }

  // Creates the request and fills it: setMethod, setMorvaneId, setVars.
  void createRequestInfo();
  // The request between createRequestInfo and the end of run, null otherwise.
  RequestInfo* request() const { return request_.get(); }

  void setMethod();
  // The session id and key from the cookie; a login has none.
  void setMorvaneId();
  // For a login serverUrl and clientName, then the request variables of every kind.
  void setVars();
  // Gathers the request data into varList; a request without usable data has no variables.
  void parseArgs();
  // The posted data, or the query string; each throws an Exception when the CGI environment has none.
  std::unique_ptr<String> parsePost();
  std::unique_ptr<String> parseGet();
  void setVarlistFromArgs(const String& data);
  void separateNameValueAndSetVarlist(const char* piece);
  // Hands varList to the request: the names of the request-variable table as system variables, every other
  // name as a user variable.
  void setVarsFromVarlist();
  void setServerUrl();
  void setClientName();

  // Runs one request under programName from exchange to its end, as a host does it: a failure that has not
  // answered yet still gets a page that says why, and one line for the web server's error log. Returns the
  // exit status of a CGI program: 0, or 1 after a failure.
  static int serve(const char* programName, CgiExchange& exchange);

  // Decoded names to their decoded values in arrival order.
  const PropertyList<List<String>>& varList() const { return varList_; }

 protected:
  // The request a run fills and sends; a front end of its own may answer elsewhere than the exchange.
  virtual std::unique_ptr<RequestInfo> newRequestInfo();

 private:
  // The request limits as this request's settings give them.
  RequestLimits limits() const;

  String programName_;
  CgiExchange& exchange_;
  std::unique_ptr<RequestInfo> request_;
  PropertyList<List<String>> varList_;
  bool answered_;
};

#endif  // MORVANE_FRONTEND_MORVANECGI_H_
