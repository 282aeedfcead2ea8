// What the pool needs to replace a public session before it gives up by itself: how many requests the
// session will serve (the "reloadafter" of the public environment, read the way the session reads it at its
// login), when to start the login of its successor, and how to end it once the successor serves.
#ifndef MORVANE_DISPATCHER_PUBLICHANDOVER_H_
#define MORVANE_DISPATCHER_PUBLICHANDOVER_H_

namespace publichandover {

// The "reloadafter" that a session logging in now with the public environment will apply: 0 when it has
// none, or when the environment cannot be read (the login will fail then anyway).
int reloadAfter();

// Whether a session that has just reported its reports-th "READY" is due for its successor: it will serve at
// most a few more requests (a twentieth of reloadAfter, at least its last one), which leaves the successor's
// login the time those take.
bool isDue(int reloadAfter, int reports);

// Asks the public session id to end, by "EXIT" on its pipe in place of a session id: the session then ends
// as after any last request, reporting "TERMINATESESSION". Does not wait for it. False when the session has
// no pipe any more.
bool askToEnd(int id);

}  // namespace publichandover

#endif  // MORVANE_DISPATCHER_PUBLICHANDOVER_H_
