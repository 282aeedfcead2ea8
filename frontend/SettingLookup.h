// Where a front end finds its settings (the request limits, the site's names): the CGI program and the
// plug-in in their process environment, the FastCGI front end in each request's parameters first.
#ifndef MORVANE_FRONTEND_SETTINGLOOKUP_H_
#define MORVANE_FRONTEND_SETTINGLOOKUP_H_

#include <cstdlib>
#include <functional>

// The value of the setting name, or null when it is not set.
using SettingLookup = std::function<const char*(const char*)>;

inline const char* processSetting(const char* name) { return std::getenv(name); }

#endif  // MORVANE_FRONTEND_SETTINGLOOKUP_H_
