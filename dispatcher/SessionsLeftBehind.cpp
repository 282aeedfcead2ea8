// Clearing what a killed dispatcher left behind, and counting the connection servers it left running.
#include "dispatcher/SessionsLeftBehind.h"

#include <algorithm>
#include <optional>
#include <string>

#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/SessionFiles.h"
#include "lib/platform/NamedEvent.h"
#include "lib/platform/NamedPipe.h"

void SessionsLeftBehind::collect() {
  NamedEvent::removeOrphans(protocol::kTerminationEventPrefix);
  for (const std::string& name : NamedPipe::clearStale(protocol::kPipePrefix)) {
    // A session's pipe is named by its connection server's process id.
    if (std::optional<int> pid = SessionFiles::processIdNamed(name)) sessions_.push_back(*pid);
  }
  SessionFiles::sweep();
}

int SessionsLeftBehind::running() { return static_cast<int>(stillRunning().size()); }

std::vector<int> SessionsLeftBehind::stillRunning() {
  // Not this dispatcher's children: an ended one may linger uncollected under an init that never collects.
  // Nobody reaps them for this dispatcher, so their files go when they are first seen to have ended.
  std::erase_if(sessions_, [](int pid) {
    if (Process::isRunning(pid)) return false;
    SessionFiles::remove(pid);
    return true;
  });
  return sessions_;
}
