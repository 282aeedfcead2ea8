// The dispatcher's share of descriptors: every connection server it watches holds one of them (the reaper's
// process descriptor) for as long as it runs, so the descriptor limit is a limit on the sessions.
#ifndef MORVANE_DISPATCHER_DESCRIPTORLIMIT_H_
#define MORVANE_DISPATCHER_DESCRIPTORLIMIT_H_

// Descriptors that the dispatcher keeps for all but its sessions: the listeners, the logs, the client being
// accepted, and the public pool's logins and probes on top of that (one pool session each at most).
constexpr int kDescriptorsBesideSessions = 64;

// Raises the soft limit on open descriptors to the hard limit and returns the limit in force afterwards.
int raiseDescriptorLimit();

// How many connection servers the dispatcher can watch at once within descriptorLimit with a pool of
// poolSize public sessions; at least 0.
int sessionsWithinDescriptors(int descriptorLimit, int poolSize);

#endif  // MORVANE_DISPATCHER_DESCRIPTORLIMIT_H_
