// The dispatcher's status channel (lib/StatusChannel.h), its pid file and its listeners file: opened once the
// listeners are, with a thread of its own that answers each administrator with the board's report or the
// metrics, and taken away again when the dispatcher stops cleanly.
#ifndef MORVANE_DISPATCHER_STATUSLISTENER_H_
#define MORVANE_DISPATCHER_STATUSLISTENER_H_

#include <atomic>
#include <thread>
#include <vector>

#include "dispatcher/Metrics.h"
#include "dispatcher/StatusBoard.h"
#include "lib/ListenerFile.h"

class StatusListener {
 public:
  // Listens on the status channel, publishes listeners, writes the pid file and starts answering from
  // board and metrics, which must outlive the listener. Throws NetworkException or IOException with the
  // reason.
  StatusListener(StatusBoard& board, Metrics& metrics, const std::vector<ListenerFile::Listener>& listeners);
  // Stops, and waits for the answering thread.
  ~StatusListener();
  StatusListener(const StatusListener&) = delete;
  StatusListener& operator=(const StatusListener&) = delete;

  // Removes the pid file, the listeners file and the channel's socket and wakes the answering thread, which
  // ends; later calls do nothing. Safe from any thread, also from the termination event's just before the
  // process ends.
  void stop();

 private:
  void serve();
  void answer(int client);

  StatusBoard& board_;
  Metrics& metrics_;
  int listener_;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
};

#endif  // MORVANE_DISPATCHER_STATUSLISTENER_H_
