// What the pool's own requests carry as a web server's request would: the method, the client name its
// sessions log in under, and a login's query, which names the public environment. The pool hands them to its
// logins (which run in the dispatcher's threads) as values and to its probes in their own environment blocks,
// never through the dispatcher's environment, which every thread of the process shares.
#ifndef MORVANE_DISPATCHER_POOLREQUEST_H_
#define MORVANE_DISPATCHER_POOLREQUEST_H_

#include <string>

#include "lib/Protocol.h"

namespace poolrequest {

inline constexpr const char* kMethod = "GET";
inline constexpr const char* kClientName = "MorvanePublicSession";

// "WIT_env=public".
inline std::string loginQuery() {
  return std::string(protocol::kRequestVariablePrefix) + protocol::kEnvironmentVariable + "=" +
         protocol::kPublicEnvironment;
}

}  // namespace poolrequest

#endif  // MORVANE_DISPATCHER_POOLREQUEST_H_
