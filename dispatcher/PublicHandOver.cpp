// The public environment's reload count, the point where a successor's login starts, and the end of the
// session it replaces.
#include "dispatcher/PublicHandOver.h"

#include <algorithm>
#include <memory>

#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FifoStream.h"
#include "lib/Protocol.h"
#include "lib/String.h"
#include "lib/System.h"

namespace publichandover {

int reloadAfter() {
  try {
    Config config;
    if (std::unique_ptr<String> location = System::location()) config.setLocation(*location);
    config.load(protocol::kPublicEnvironment);
    return std::max(0, config.reloadafter());
  } catch (const Exception&) {
    return 0;
  }
}

bool isDue(int reloadAfter, int reports) {
  if (reloadAfter <= 0) return false;
  const int lead = std::max(1, reloadAfter / 20);
  // The reports-th wait offers the reports-th request; the session serves up to reloadAfter of them.
  return reloadAfter - reports + 1 <= lead;
}

bool askToEnd(int id) {
  String pipe(protocol::kPipePrefix);
  pipe.append(id);
  try {
    FifoStream session(pipe.text());
    session.setLineTerminator(protocol::kLineEnd);
    // The session reads it after its greeting, which nobody needs to read.
    session.writeLine(protocol::kExitCommand);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace publichandover
