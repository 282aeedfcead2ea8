// Answering the status channel: the peer's account is checked before a word of the report goes out.
#include "dispatcher/StatusListener.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "lib/Boundary.h"
#include "lib/PidFile.h"
#include "lib/StatusChannel.h"
#include "lib/System.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace {

// The folder keeps everybody else out already; the account is checked too, so that a folder made wider by
// hand does not open the report to every local account.
bool mayReadStatus(int client) {
  uid_t user = 0;
  return LocalSocket::peerUser(client, &user) && (user == 0 || user == geteuid());
}

// The request line, read with a short wait: a peer of an older build sends none and gets the report.
bool asksForMetrics(int client) {
  Socket::setReceiveTimeout(client, 1);
  std::string line;
  char c = 0;
  while (line.size() < 64 && ::read(client, &c, 1) == 1 && c != '\n') line += c;
  return line + "\n" == statuschannel::kMetrics;
}

}  // namespace

StatusListener::StatusListener(StatusBoard& board, Metrics& metrics,
                               const std::vector<ListenerFile::Listener>& listeners)
    : board_(board), metrics_(metrics), listener_(LocalSocket::listen(statuschannel::path())) {
  // The listeners first: whoever waits for the pid file finds them published too.
  try {
    ListenerFile::write(listeners);
    PidFile::write();
  } catch (...) {
    ListenerFile::remove();
    Socket::close(listener_);
    unlink(statuschannel::path().c_str());
    throw;
  }
  thread_ = std::thread([this] { serve(); });
}

StatusListener::~StatusListener() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void StatusListener::stop() {
  if (stopped_.exchange(true)) return;
  // A file that names another dispatcher is that one's, and so is the listeners file beside it.
  if (PidFile::remove()) ListenerFile::remove();
  unlink(statuschannel::path().c_str());
  // Wakes the answering thread, which then closes the listener.
  LocalSocket::shutDown(listener_);
}

void StatusListener::serve() {
  while (!stopped_) {
    FileDescriptor client(LocalSocket::accept(listener_));
    if (!client.valid()) {
      // Out of descriptors, say: the next try waits a little rather than spinning.
      if (!stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    boundary::guard("the status listener", "that request for the status gets no answer.",
                    [this, &client] { answer(client.get()); });
  }
  Socket::close(listener_);
}

void StatusListener::answer(int client) {
  // Read before any answer: a connection closed with the request unread would reach the peer as a reset.
  const bool metrics = asksForMetrics(client);
  if (!mayReadStatus(client)) {
    Socket::sendAll(client, statuschannel::kRefusal, std::string(statuschannel::kRefusal).size());
    System::reportError(
        "Status: a local account that is neither root nor the dispatcher's asked for the status");
    return;
  }
  std::string report = metrics ? metrics_.text(board_.figures()) : board_.report();
  Socket::sendAll(client, report.data(), report.size());
}
