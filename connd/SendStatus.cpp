// The connection of one report to the dispatcher's public-session service and its one line.
#include "connd/SendStatus.h"

#include "lib/Protocol.h"
#include "lib/SocketStream.h"
#include "lib/String.h"
#include "lib/System.h"

SendStatus::SendStatus() {
  std::unique_ptr<String> host = System::hostName();
  stream_ = std::make_unique<SocketStream>(host->text(), protocol::kPublicSessionService,
                                           protocol::kPublicSessionPort);
  stream_->setLineTerminator(protocol::kLineEnd);
}

SendStatus::~SendStatus() = default;

void SendStatus::ready(int pid) { report(protocol::kReady, pid); }

void SendStatus::busyTimeout(int pid) { report(protocol::kBusyTimeout, pid); }

void SendStatus::terminateSession(int pid) { report(protocol::kTerminateSession, pid); }

void SendStatus::report(const char* word, int pid) {
  String line(word);
  line.append(" ").append(pid);
  stream_->writeLine(line);
}
