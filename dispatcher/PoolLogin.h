// One login of the public-session pool: the CGI front end run inside the dispatcher with the environment
// "public". Nobody reads what it would show a browser, so the answer goes to the server log's debug lines
// instead of the dispatcher's standard output. A login that fails writes its reason (the heading of the error
// page, or the failure of the front end) to the server log's error lines, and the first failure since the
// start or since the last login that worked is an error event: a pool whose sessions cannot log in would
// otherwise show only as page 2003 to visitors.
#ifndef MORVANE_DISPATCHER_POOLLOGIN_H_
#define MORVANE_DISPATCHER_POOLLOGIN_H_

#include <atomic>
#include <functional>
#include <memory>

#include "frontend/MorvaneCGI.h"
#include "frontend/RequestInfo.h"
#include "lib/LogInfo.h"
#include "lib/String.h"

class PoolLogin : public MorvaneCGI {
 public:
  // Whether the current run of failures has been reported; shared by the pool's logins.
  using FailureReported = std::atomic<bool>;

  // onFailure, when given, is called (in the login's thread) once the login has failed, whatever failed.
  PoolLogin(const String* serverLog, int serverLogLevel, std::shared_ptr<FailureReported> reported,
            std::function<void()> onFailure = nullptr);

  // Logs the session in; never throws.
  void run() override;

 protected:
  std::unique_ptr<RequestInfo> newRequestInfo() override;

 private:
  class Request;

  void reportFailure(const String& reason);

  LogInfo log_;
  std::shared_ptr<FailureReported> reported_;
  std::function<void()> onFailure_;
  // The answer as the front end wrote it, and whether it was an error page.
  String answer_;
  bool failed_ = false;
};

#endif  // MORVANE_DISPATCHER_POOLLOGIN_H_
