// The connection of one report to the dispatcher's public-session service and its one line.
#include "connd/SendStatus.h"

#include "lib/SocketStream.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {
constexpr const char* kService = "morvanep";
constexpr int kDefaultPort = 8876;
}  // namespace

SendStatus::SendStatus() {
  std::unique_ptr<String> host = System::hostName();
  stream_ = std::make_unique<SocketStream>(host->text(), kService, kDefaultPort);
  stream_->setLineTerminator("\r\n");
}

SendStatus::~SendStatus() = default;

void SendStatus::ready(int pid) { report("READY ", pid); }

void SendStatus::busyTimeout(int pid) { report("BUSYTIMEOUT ", pid); }

void SendStatus::terminateSession(int pid) { report("TERMINATESESSION ", pid); }

void SendStatus::report(const char* word, int pid) {
  String line(word);
  line.append(pid);
  stream_->writeLine(line);
}
