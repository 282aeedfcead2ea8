// The dispatcher's own log, set from the server environment's "serverlog" and "serverloglevel". The pool's
// handler and the pool's logins each keep one, set up alike.
#ifndef MORVANE_DISPATCHER_SERVERLOG_H_
#define MORVANE_DISPATCHER_SERVERLOG_H_

#include "lib/LogInfo.h"
#include "lib/String.h"

// Below level 1 nothing is ever written; otherwise access and error lines, and debug lines too from level 2,
// go to the file serverLog (null: none), or to the event log of the source "Morvane" when there is no file.
void setUpServerLog(LogInfo& log, const String* serverLog, int serverLogLevel);

#endif  // MORVANE_DISPATCHER_SERVERLOG_H_
