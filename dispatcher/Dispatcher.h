// The dispatcher: the fixed point of contact of the system. It listens on the TCP service "morvane", starts
// one connection server mvconnd per connection and hands the connected socket over to it, and refuses a login
// beyond the configured number of running connection servers. When public sessions are configured it also
// holds the listener of the service "morvanep", which the public-session pool serves.
#ifndef MORVANE_DISPATCHER_DISPATCHER_H_
#define MORVANE_DISPATCHER_DISPATCHER_H_

#include <memory>
#include <vector>

#include "dispatcher/Metrics.h"
#include "dispatcher/MetricsListener.h"
#include "dispatcher/SessionsLeftBehind.h"
#include "dispatcher/StatusBoard.h"
#include "dispatcher/StatusListener.h"
#include "lib/LocalListener.h"
#include "lib/Object.h"
#include "lib/Process.h"
#include "lib/ServerSocket.h"
#include "lib/SocketStream.h"
#include "lib/String.h"

class Dispatcher : public Object {
 public:
  // Raises its descriptor limit as far as it may go, reads the server environment, opens the listeners and
  // clears what a dispatcher of this installation that was killed left behind (see SessionsLeftBehind).
  // Throws CannotOpenFileException when the server environment file cannot be read, AddressInUseException
  // when a port is taken or a running dispatcher of this installation listens on its sockets in P/run, and
  // any other NetworkException of a listener after writing "Cannot create new process.\n" to standard error.
  Dispatcher();
  ~Dispatcher() override;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Starts the public-session pool in a thread of its own when public sessions are configured, then serves
  // the listeners (the socket in P/run and the TCP service): one connection server per client from this
  // machine, or the refusal when the limit is reached or the descriptors left would not let the dispatcher
  // watch another connection server. Returns only by throwing: CannotCreateConcurrentException when a
  // connection server cannot be started (after writing "Cannot create new process.\n" to standard error),
  // NetworkException when the listener fails.
  [[noreturn]] void run();

  // Writes the refusal page, with its two "550" reply lines, to client.
  static void refuse(SocketStream& client);
  // The stop handler's function (given to Process::onTermination through a Handler, with the dispatcher as
  // its object or null): takes the status channel, the pid file and the sockets in P/run away and reports the
  // stop message to the event log.
  static int onStop(int data, void* object);

  int maxConnection() const { return maxConnection_; }
  const String* serverLog() const { return serverLog_.get(); }
  int serverLogLevel() const { return serverLogLevel_; }
  int numberPublicSessions() const { return numberPublicSessions_; }
  // The listeners of "morvanep", or null when no public sessions are configured.
  ServerSocket* publicListener() const { return publicListener_.get(); }
  LocalListener* publicLocalListener() const { return publicLocalListener_.get(); }
  ServerSocket* listener() const { return listener_.get(); }

 private:
  // Tells the event log that the descriptors allow fewer sessions than the configured limit.
  void reportSessionCapacity() const;
  // Starts the public-session pool on publicListener_ in a thread of its own.
  void startPublicSessions();
  // The connection servers running: those started and not ended yet (the objects of those that have ended
  // are deleted), and those an earlier dispatcher left running.
  int runningConnectionServers();
  void startConnectionServer(SocketStream* client);
  // Opens the metrics listener where address says; a wrong or taken address is reported to the event log,
  // and the dispatcher goes on without the listener.
  void openMetricsListener(const String& address);

  // The front ends' sockets in P/run and the TCP services, of logins and of the pool.
  std::unique_ptr<LocalListener> localListener_;
  std::unique_ptr<LocalListener> publicLocalListener_;
  std::unique_ptr<ServerSocket> listener_;
  std::unique_ptr<ServerSocket> publicListener_;
  int maxConnection_ = 0;
  std::unique_ptr<String> serverLog_;
  int serverLogLevel_ = 0;
  int numberPublicSessions_ = 0;
  int mostPublicSessions_ = 0;
  // The pool's hand-out wait (seconds) and its bound of sessions per peer.
  int publicHandOutWait_ = 0;
  int maxPeerSessions_ = 0;
  // The connection servers that the descriptors left to the dispatcher allow, whatever maxConnection_ says.
  int sessionCapacity_ = 0;
  // The Process objects of the connection servers started; each is enrolled while its child runs.
  std::vector<std::unique_ptr<Process>> connectionServers_;
  SessionsLeftBehind leftBehind_;
  Metrics metrics_;
  StatusBoard status_;
  std::unique_ptr<StatusListener> statusListener_;
  // Null unless the server environment names a metricsaddress.
  std::unique_ptr<MetricsListener> metricsListener_;
};

#endif  // MORVANE_DISPATCHER_DISPATCHER_H_
