// The dispatcher's two TCP services: each port free, or held by this installation's running dispatcher
// (fine, and said), or held by another program (wrong: the dispatcher cannot start).
#ifndef MORVANE_TOOLS_MVCHECK_PORTCHECKS_H_
#define MORVANE_TOOLS_MVCHECK_PORTCHECKS_H_

#include <string>

#include "tools/mvcheck/Findings.h"

// The services "morvane" and, when the installation's server environment configures a public-session
// pool, "morvanep", with their ports as the dispatcher of the installation at location chooses them.
void checkPorts(const std::string& location, Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_PORTCHECKS_H_
