// The channel on which the dispatcher tells an administrator of this machine how it stands: a Unix socket in a
// folder only the dispatcher's account may enter, whose peer must be root or that account. The dispatcher
// writes its report and closes the connection; it reads nothing. Never a TCP port.
#ifndef MORVANE_LIB_STATUSCHANNEL_H_
#define MORVANE_LIB_STATUSCHANNEL_H_

#include <string>

namespace statuschannel {

// location() + "run/status/morvaned.sock".
std::string path();
// The one line the dispatcher answers a peer that may not see the status.
inline constexpr const char* kRefusal = "refused: only root or the dispatcher's account may see its status\n";

// What asking gave: the report, or why there is none.
struct Answer {
  enum Outcome { Report, NotAllowed, NoAnswer, Failed } outcome;
  std::string text;  // the report, or the reason
};
// Connects, reads the whole report, and tells what came.
Answer ask();

}  // namespace statuschannel

#endif  // MORVANE_LIB_STATUSCHANNEL_H_
