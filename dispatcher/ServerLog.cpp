// Setting up the dispatcher's log from the server environment.
#include "dispatcher/ServerLog.h"

// Turns the one configured level into a level per kind of line, then picks the destination; below
// 1 it leaves log untouched.
void setUpServerLog(LogInfo& log, const String* serverLog, int serverLogLevel) {
  if (serverLogLevel < 1) return;
  log.setAccessLevel(1);
  log.setErrorLevel(1);
  // Level 1 gives 0 here; 2 and 5 both give 1, the number the pool's debugLog passes.
  log.setDebugLevel(serverLogLevel >= 2 ? 1 : 0);
  if (serverLog != nullptr) {
    log.setAccessLog(serverLog->text());
    log.setDebugLog(serverLog->text());
    log.setErrorLog(serverLog->text());
  } else {
    log.openEventLog(String("Morvane"));
  }
}
