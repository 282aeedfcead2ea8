// The FastCGI front end's listener and its workers: a fixed number of threads, the administrator's bound on
// the requests served at once, each taking the next connection of the web server and serving it to its end.
// Connections beyond the bound wait in the listener's queue until a worker is free.
#ifndef MORVANE_FRONTEND_FASTCGI_FCGISERVER_H_
#define MORVANE_FRONTEND_FASTCGI_FCGISERVER_H_

#include <atomic>
#include <thread>
#include <vector>

#include "frontend/fastcgi/FcgiConnection.h"

class FcgiServer {
 public:
  // Serves the connections of listener (a listening Unix socket, which stays the caller's) with workers
  // threads through handler.
  FcgiServer(int listener, int workers, FcgiConnection::Handler handler);
  // stop, then waits for the requests in progress to end.
  ~FcgiServer();
  FcgiServer(const FcgiServer&) = delete;
  FcgiServer& operator=(const FcgiServer&) = delete;

  // Takes no further connection; the workers end once their connection has.
  void stop();
  // Waits until every worker has ended: after stop, or when the listener fails.
  void wait();

 private:
  void work();

  int listener_;
  int workers_;
  FcgiConnection::Handler handler_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;
};

#endif  // MORVANE_FRONTEND_FASTCGI_FCGISERVER_H_
