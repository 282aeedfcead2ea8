// The listener's workers: each accepts a connection, serves it, and takes the next.
#include "frontend/fastcgi/FcgiServer.h"

#include <cerrno>
#include <chrono>

#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace {

// A web server that sends nothing for this long on a connection that waits for its records has gone.
constexpr int kIdleSeconds = 60;

}  // namespace

FcgiServer::FcgiServer(int listener, int workers, FcgiConnection::Handler handler)
    : listener_(listener), workers_(workers), handler_(std::move(handler)) {
  threads_.reserve(static_cast<std::size_t>(workers_));
  for (int i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
}

FcgiServer::~FcgiServer() {
  stop();
  wait();
}

void FcgiServer::stop() {
  if (stopping_.exchange(true)) return;
  LocalSocket::shutDown(listener_);
}

void FcgiServer::wait() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

void FcgiServer::work() {
  while (!stopping_.load()) {
    const int connection = LocalSocket::accept(listener_);
    if (connection < 0) {
      // A shut-down listener ends every worker; a connection given up while it waited only this one try.
      if (errno == EMFILE || errno == ENFILE) {
        // Out of descriptors for a moment: the requests in progress give theirs back.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      return;
    }
    Socket::setReceiveTimeout(connection, kIdleSeconds);
    FcgiConnection(connection, handler_, workers_).serve();
  }
}
