// A probe of a public session: the get program of the installation's "cgi-bin" folder, run as a process of
// its own against one session, with the dispatcher's environment except for the query and the cookie, which
// name the probe's template and the session. Nobody waits for the probe; it is collected when it ends.
#ifndef MORVANE_DISPATCHER_PUBLICPROBE_H_
#define MORVANE_DISPATCHER_PUBLICPROBE_H_

#include <string>
#include <vector>

#include "lib/String.h"

class PublicProbe {
 public:
  // The environment of a probe: the variables of the process, with "QUERY_STRING=" + query in place of
  // the process's query and "HTTP_COOKIE=" + cookie in place of any cookie it has.
  static std::vector<std::string> environment(const char* query, const char* cookie);

  // Starts program with that environment, the dispatcher's standard output, no input and no other
  // descriptor. Returns 0, or the error number when the program could not be started.
  static int start(const String& program, const std::vector<std::string>& environment);
};

#endif  // MORVANE_DISPATCHER_PUBLICPROBE_H_
