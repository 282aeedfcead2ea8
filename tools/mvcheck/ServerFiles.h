// What the servers will create or write, checked for the account that will run them: a file the account
// cannot write or create fails a login or the dispatcher's start only when it is first needed, long after
// the administrator has gone.
#ifndef MORVANE_TOOLS_MVCHECK_SERVERFILES_H_
#define MORVANE_TOOLS_MVCHECK_SERVERFILES_H_

#include <string>
#include <vector>

#include "tools/mvcheck/AccountRights.h"
#include "tools/mvcheck/Findings.h"
#include "tools/mvcheck/StoredEnvironment.h"

// Every log that a login with one of environments (each with the defaults of server) or the dispatcher
// would open: the access, error and debug logs at a level that writes them, and the server log.
void checkLogFiles(const std::string& location, const Account& account, const StoredEnvironment& server,
                   const std::vector<StoredEnvironment>& environments, Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_SERVERFILES_H_
