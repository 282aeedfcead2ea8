// The request variables that are system variables ("WIT_env" and the rest), and the system variables they
// become. Both front ends map a request's variables by this one table; they differ only in how they compare
// the names and in "WIT_urlpath", which the plug-in passes on as a user variable.
#ifndef MORVANE_FRONTEND_REQUESTVARIABLES_H_
#define MORVANE_FRONTEND_REQUESTVARIABLES_H_

#include "frontend/RequestInfo.h"
#include "lib/List.h"
#include "lib/PropertyList.h"
#include "lib/String.h"

class RequestVariables {
 public:
  // Hands the variables to the request in their order: a name that systemNameOf maps sets that system
  // variable to its first value (a later name mapped to the same one wins), every other name becomes a user
  // variable with all its values.
  static void handOver(const PropertyList<List<String>>& variables, RequestInfo& request,
                       const char* (*systemNameOf)(const char*));
  // The system variable that the CGI front end makes of requestName (compared ignoring case), or null.
  static const char* cgiSystemName(const char* requestName);
  // The system variable that the plug-in makes of requestName (compared exactly; "Cookie" in any case is
  // "cookie"), or null.
  static const char* pluginSystemName(const char* requestName);
};

#endif  // MORVANE_FRONTEND_REQUESTVARIABLES_H_
