// Which process listens on a local TCP port, read from /proc: the listening socket in /proc/net/tcp and
// /proc/net/tcp6, and the process whose descriptors hold it. Another account's processes are visible only
// to root.
#ifndef MORVANE_TOOLS_MVCHECK_PORTHOLDER_H_
#define MORVANE_TOOLS_MVCHECK_PORTHOLDER_H_

#include <sys/types.h>

#include <optional>
#include <string>

// The process that holds a listener on port; none when it cannot be found out.
std::optional<pid_t> listenerOf(int port);

// The program file of process pid; empty when it cannot be read.
std::string programOf(pid_t pid);

// True when pid runs the dispatcher of the installation at location: started as location's
// sbin/morvaned.
bool isDispatcherOf(pid_t pid, const std::string& location);

#endif  // MORVANE_TOOLS_MVCHECK_PORTHOLDER_H_
