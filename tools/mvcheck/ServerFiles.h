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

// The folders below P/run that the servers make and use: the status socket's folder, which must be the
// account's own, the folder of the session records and those of the session sockets.
void checkRunFolders(const std::string& location, const Account& account, Findings& findings);

// The file of every database that the environments' logins open (with the defaults of server), and the
// files beside it that SQLite makes and removes while sessions use it.
void checkDatabaseFiles(const Account& account, const StoredEnvironment& server,
                        const std::vector<StoredEnvironment>& environments, Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_SERVERFILES_H_
