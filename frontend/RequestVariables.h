// The request variables that are system variables ("WIT_env" and the rest), and the system variables they
// become. Both front ends map a request's variables by this one table; they differ only in how they compare
// the names and in "WIT_urlpath", which the plug-in passes on as a user variable.
#ifndef MORVANE_FRONTEND_REQUESTVARIABLES_H_
#define MORVANE_FRONTEND_REQUESTVARIABLES_H_

class RequestVariables {
 public:
  // The system variable that the CGI front end makes of requestName (compared ignoring case), or null.
  static const char* cgiSystemName(const char* requestName);
  // The system variable that the plug-in makes of requestName (compared exactly), or null.
  static const char* pluginSystemName(const char* requestName);
};

#endif  // MORVANE_FRONTEND_REQUESTVARIABLES_H_
