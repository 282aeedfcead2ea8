// The checks of an environment's settings against the settings table (lib/SettingTable.h): keys the servers
// do not know, with the nearest known one; values of the wrong type, out of the honoured range, with a
// comment after them, or read only in part; relative database environment files; mandatory keys missing.
#ifndef MORVANE_TOOLS_MVCHECK_SETTINGCHECKS_H_
#define MORVANE_TOOLS_MVCHECK_SETTINGCHECKS_H_

#include "tools/mvcheck/Findings.h"
#include "tools/mvcheck/StoredEnvironment.h"

// Every setting of environment, one finding for each that is wrong.
void checkSettings(const StoredEnvironment& environment, Findings& findings);

// The mandatory keys of environment's kind that neither it nor the server environment sets.
void checkMandatorySettings(const StoredEnvironment& environment, const StoredEnvironment& server,
                            Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_SETTINGCHECKS_H_
