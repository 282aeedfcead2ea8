// Finding and reading the environments of an installation as they are stored: every environment in the
// registry, and the server environment from P/lib/server.env or, without that file, from the registry.
#ifndef MORVANE_TOOLS_MVCHECK_ENVIRONMENTREADING_H_
#define MORVANE_TOOLS_MVCHECK_ENVIRONMENTREADING_H_

#include <optional>
#include <string>
#include <vector>

#include "tools/mvcheck/Findings.h"
#include "tools/mvcheck/StoredEnvironment.h"

// The environment that a login naming name reads ("/" separating parts as "\\" does); none when its key is
// not in the registry. What cannot be read of it is a finding.
std::optional<StoredEnvironment> readNamedEnvironment(const std::string& name, Findings& findings);

// Every public, default and application environment in the registry, in that order; a key of a kind's
// folder that no login can name is a finding.
std::vector<StoredEnvironment> readAllEnvironments(Findings& findings);

// The server environment of the installation at location (ending in "/"), as the servers read it.
StoredEnvironment readServerEnvironment(const std::string& location, Findings& findings);

#endif  // MORVANE_TOOLS_MVCHECK_ENVIRONMENTREADING_H_
