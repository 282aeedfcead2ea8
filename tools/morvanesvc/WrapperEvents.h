// The service wrapper's entries in the event log: error events of the source "Morvane", event id 0. When
// the wrapper knows the system's error code of the failure, the entry has two strings, "Morvane error: "
// with the code in decimal and then the text (on two lines in syslog, side by side in an event log file);
// otherwise the text alone.
#ifndef MORVANE_TOOLS_MORVANESVC_WRAPPEREVENTS_H_
#define MORVANE_TOOLS_MORVANESVC_WRAPPEREVENTS_H_

#include <mutex>

#include "lib/platform/EventLog.h"

class WrapperEvents {
 public:
  WrapperEvents();

  // errorCode is an errno value, 0 when there is none.
  void reportError(const char* text, int errorCode);

 private:
  std::mutex lock_;
  EventLog log_;
};

#endif  // MORVANE_TOOLS_MORVANESVC_WRAPPEREVENTS_H_
