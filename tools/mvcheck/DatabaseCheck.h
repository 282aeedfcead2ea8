// What a login with an environment does to its database, tried through the database client interface:
// the database environment file opened, the database reached, and the environment's own account (the
// public account, for the public environment) logged in as the pool logs it in; for the pool's environment
// also whether visitors get any of the database's media.
#ifndef MORVANE_TOOLS_MVCHECK_DATABASECHECK_H_
#define MORVANE_TOOLS_MVCHECK_DATABASECHECK_H_

#include "tools/mvcheck/Findings.h"
#include "tools/mvcheck/StoredEnvironment.h"

// Nothing is tried when the environment names no database or no database environment file (the mandatory
// keys say so), or a relative file (its setting says so).
void checkDatabase(const StoredEnvironment& environment, const StoredEnvironment& server, Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_DATABASECHECK_H_
