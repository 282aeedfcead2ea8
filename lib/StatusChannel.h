// The channel on which the dispatcher tells an administrator of this machine how it stands: a Unix socket in
// a folder only the dispatcher's account may enter, whose peer must be root or that account. The peer names
// what it wants in one line (kReport or kMetrics); the dispatcher writes it and closes the connection. Never
// a TCP port.
#ifndef MORVANE_LIB_STATUSCHANNEL_H_
#define MORVANE_LIB_STATUSCHANNEL_H_

#include <string>

namespace statuschannel {

// location() + "run/status/morvaned.sock".
std::string path();
// The one line the dispatcher answers a peer that may not see the status.
inline constexpr const char* kRefusal = "refused: only root or the dispatcher's account may see its status\n";

// The requests: the status report, or the metrics in the Prometheus text format. A peer that sends no line
// in time gets the report.
inline constexpr const char* kReport = "status\n";
inline constexpr const char* kMetrics = "metrics\n";

// What asking gave: the report, or why there is none.
struct Answer {
  enum Outcome { Report, NotAllowed, NoAnswer, Failed } outcome;
  std::string text;  // the report, or the reason
};
// Connects, sends request, reads the whole answer, and tells what came.
Answer ask(const char* request = kReport);

}  // namespace statuschannel

#endif  // MORVANE_LIB_STATUSCHANNEL_H_
