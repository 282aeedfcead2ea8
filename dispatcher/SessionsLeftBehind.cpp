// Clearing what a killed dispatcher left behind, and counting the connection servers it left running.
#include "dispatcher/SessionsLeftBehind.h"

#include <algorithm>
#include <string>

#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/platform/NamedEvent.h"
#include "lib/platform/NamedPipe.h"

void SessionsLeftBehind::collect() {
  NamedEvent::removeOrphans(protocol::kTerminationEventPrefix);
  for (const std::string& name : NamedPipe::clearStale(protocol::kPipePrefix)) {
    // A session's pipe is named by its connection server's process id.
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    sessions_.push_back(std::stoi(name));
  }
}

int SessionsLeftBehind::running() {
  // Not this dispatcher's children: an ended one may linger uncollected under an init that never collects.
  std::erase_if(sessions_, [](int pid) { return !Process::isRunning(pid); });
  return static_cast<int>(sessions_.size());
}
