// The installation around the environments: the product key's LOCATION and what must lie there, the
// folders the dispatcher's account writes, the account itself, and who may read the stored passwords.
#ifndef MORVANE_TOOLS_MVCHECK_INSTALLATIONCHECKS_H_
#define MORVANE_TOOLS_MVCHECK_INSTALLATIONCHECKS_H_

#include <string>
#include <vector>

#include "tools/mvcheck/AccountRights.h"
#include "tools/mvcheck/Findings.h"
#include "tools/mvcheck/StoredEnvironment.h"

// The installation folder the servers use, ending in "/": LOCATION, checked for the programs and the
// message catalogue the servers need there, and against the folder this program was started from
// (programPath, its argv[0]). Without LOCATION, the folder above programPath's folder, as the servers take
// it.
std::string checkLocation(const char* programPath, Findings& findings);

// The account the dispatcher runs as: account when it is not empty, else that of the installation's running
// dispatcher, else the User= of the installation's systemd unit, else the account running this check.
std::string dispatcherAccount(const std::string& location, const std::string& account);

// P/log, P/TEMP and P/run writable by account.
void checkFolders(const std::string& location, const Account& account, Findings& findings);

// The environments' registry folder, and every environment holding a password, not readable by others.
void checkPasswordRights(const std::vector<StoredEnvironment>& environments, Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_INSTALLATIONCHECKS_H_
