// The connection of a session's reports to the dispatcher's public-session service, and their lines.
#include "connd/SendStatus.h"

#include "lib/Protocol.h"
#include "lib/SocketStream.h"
#include "lib/String.h"
#include "lib/System.h"

// Opens one connection to this computer's own host name on construction and keeps it for the
// object's life; the three named reports differ only in the word they pass to report().
SendStatus::SendStatus() {
  std::unique_ptr<String> host = System::hostName();
  stream_ = std::make_unique<SocketStream>(host->text(), protocol::kPublicSessionService,
                                           protocol::kPublicSessionPort);
  // report() reads this terminator back to end its lines, so it is set before any report can be
  // made.
  stream_->setLineTerminator(protocol::kLineEnd);
}

SendStatus::~SendStatus() = default;

void SendStatus::ready(int pid) { report(protocol::kReady, pid); }

void SendStatus::busyTimeout(int pid) { report(protocol::kBusyTimeout, pid); }

void SendStatus::terminateSession(int pid) { report(protocol::kTerminateSession, pid); }

void SendStatus::report(const char* word, int pid) {
  String line(word);
  line.append(" ").append(pid).append(stream_->lineTerminator());
  stream_->write(line);
}

bool SendStatus::hasBeenClosed() const { return stream_->peerHasClosed(); }
