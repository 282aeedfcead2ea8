// The public-session pool: the dispatcher's service "morvanep". It keeps a number of connection servers
// logged in with the environment "public" (more while visitors wait, up to a maximum, and back once the extra
// ones have stood free for a while), learns from their reports ("READY", "BUSYTIMEOUT",
// "TERMINATESESSION") which of them are free, and hands a free one to each front end that asks with
// "REQUESTSESSION", oldest request first; a request waits while every session is busy. It runs in a thread of
// its own and serves one connection at a time, so the pool table and the queue need no lock; the logins it
// starts run in threads of their own and never touch either.
#ifndef MORVANE_DISPATCHER_PUBLICSESSIONHANDLER_H_
#define MORVANE_DISPATCHER_PUBLICSESSIONHANDLER_H_

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dispatcher/PublicSession.h"
#include "lib/Exception.h"
#include "lib/LocalListener.h"
#include "lib/LogInfo.h"
#include "lib/Runnable.h"
#include "lib/ServerSocket.h"
#include "lib/SocketStream.h"
#include "lib/String.h"
#include "lib/platform/WakeUpDescriptor.h"

class Metrics;
class StatusBoard;

class PublicSessionHandler : public Runnable {
 public:
  // The template of a probe.
  static constexpr const char* ProbeTemplate = "RandomName";

  // Serves publicListener (the TCP service) and localListener (the front ends' socket in P/run; null: none),
  // which stay their caller's and must outlive the handler. The pool is empty and nothing is logged until
  // setPoolSize and setUpLog.
  PublicSessionHandler(ServerSocket* publicListener, LocalListener* localListener);
  // Closes the connections of the requests still waiting.
  ~PublicSessionHandler() override;
  PublicSessionHandler(const PublicSessionHandler&) = delete;
  PublicSessionHandler& operator=(const PublicSessionHandler&) = delete;

  // The pool keeps sessions logged in and grows to most (never below sessions) while requests wait.
  void setPoolSize(int sessions, int most) {
    poolSize_ = sessions;
    poolMost_ = std::max(sessions, most);
  }
  void setPoolSize(int sessions) { setPoolSize(sessions, sessions); }
  // How long a session handed to a front end may go unused before it is probed and so taken back.
  void setHandOutWait(std::chrono::seconds wait) { handOutWait_ = wait; }
  // The most sessions one peer holds at once while requests of other peers wait.
  void setMaxPeerSessions(int sessions) { maxPeerSessions_ = sessions; }
  int poolSize() const { return poolSize_; }
  // How long a session beyond the pool's size may stand free before it is asked to end.
  static constexpr std::chrono::seconds ExtraSessionIdle{10};
  // The log from the server environment's "serverlog" (null: none) and "serverloglevel": below 1 nothing is
  // ever written; otherwise access lines, and debug lines too from level 2, go to the file serverLog, or
  // the access lines to the event log of the source "Morvane" when there is no file.
  void setUpLog(const String* serverLog, int serverLogLevel);
  // The board the pool's table and queue are published on before each wait (null: none); it must outlive
  // the handler.
  void setStatusBoard(StatusBoard* board) { board_ = board; }
  // Where the pool counts its logins, restarts and visits (null: nowhere); it must outlive the handler and
  // the logins it starts.
  void setMetrics(Metrics* metrics) { metrics_ = metrics; }

  // Puts the variables of the pool's logins into the process environment, starts one login per entry and
  // serves the listener until an Exception ends it (which it reports in the debug log and swallows).
  void run() override;

  // Hands a free session, when there is one, to the oldest waiting request of a peer that holds fewer than
  // the most sessions a peer may hold; when every waiting peer holds that many, to the oldest request of an
  // account at the pool's socket. The peers of the TCP service never hold more.
  void dequeueRequest();
  // A free session whose connection server still runs, now Allocated; null when there is none. Entries
  // whose connection server has gone are logged in again on the way.
  PublicSession* allocateSession();
  // (Re)starts the login of entry in a thread of its own; the entry becomes Initializing and keeps its id.
  void requestLogin(PublicSession& entry);
  // Starts a probe of entry: a get of the template ProbeTemplate on its session, by the get program from the
  // folder "cgi-bin" of the installation. The entry is Allocated until the session reports again.
  void probeSession(PublicSession& entry);

 private:
  using Clock = std::chrono::steady_clock;
  // Who asked: the account of a peer at the pool's socket, or kNetworkPeer for every peer of the TCP service,
  // whose accounts cannot be told.
  using Peer = long;
  static constexpr Peer kNetworkPeer = -1;
  // A request waiting for a session.
  struct WaitingRequest {
    std::unique_ptr<SocketStream> connection;
    Peer peer;
  };

  // A connection on "morvanep". A session keeps its connection for all its reports, so once a report has
  // come on it, the connection stays open for the next ones, which must be that session's; every other
  // connection carries one line.
  struct MessageConnection {
    std::unique_ptr<SocketStream> connection;
    // The session whose reports the connection carries; 0 until its first line.
    int session = 0;
    // Until when the line under way may take to arrive whole; none while a kept connection is quiet.
    std::optional<Clock::time_point> deadline;
    // Part of a line has arrived: the connection is looked at again shortly, not waited on.
    bool partial = false;
    Peer peer = kNetworkPeer;
  };

  // Waits for a new connection or for the line of one already open, whichever comes first, and handles
  // every line that has arrived; a connection whose line does not come in time is closed.
  void serveMessages();
  // Acts on line, which came on message; a request stays open in the queue, a report's connection is kept
  // for the session's next reports, every other connection is closed.
  void handleMessage(MessageConnection message, const String& line);
  // Acts on a report; true when it was valid, so that its connection stays for the next reports.
  bool handleReport(const String& line);
  // Probes the Allocated entries that no report has come from for longer than a request may take to
  // start (the front end they were handed to may have gone without using them, or never meant to), and
  // those a probe has not brought back for longer than the unused allocation wait.
  void probeUnusedAllocations();
  // While requests wait for more sessions than are logging in, starts logins of new entries, up to the
  // maximum; not while an entry's login has failed, nor for ExtraSessionIdle after a login beyond the pool's
  // size failed (the connection limit may stand in the way, and every try would be refused again).
  void growForWaitingRequests();
  // Above the pool's size, drops the entries whose login failed and ends the sessions that have stood free
  // for ExtraSessionIdle, the longest free first.
  void shrinkIdleSessions();
  // When the next free session beyond the pool's size will have stood free long enough; none at the size.
  std::optional<Clock::time_point> nextShrink() const;
  // The sessions handed to peer and not used yet.
  int heldBy(Peer peer) const;
  // Closes and drops the waiting requests among ready (one flag per queue entry) whose front end has gone
  // away or spoke out of turn.
  void dropRequestsThatSpoke(const std::vector<bool>& ready);
  void markReady(int id);
  void busyTimeout(int id);
  // False when the session was one the pool had replaced, whose end was expected.
  bool markTerminated(int id);
  void probeAvailableSessions();
  void cancelWaitingRequests();
  // Closes and drops the waiting requests at the head of the queue whose front end has gone away.
  void dropAbandonedRequests();
  // A session that is due for its successor gets one: a login of its own, while the session goes on
  // serving until the successor reports.
  void startReplacement(PublicSession& entry);
  // The successor id of entry has reported: the entry is the successor's from now on, and the session it
  // replaces is asked to end, at once when it is free, else once it reports after its request.
  void handOver(PublicSession& entry, int id);
  // Asks a replaced session to end; it is forgotten when it has no pipe any more.
  void retire(int id);
  bool isRetiring(int id) const;
  void forgetRetiring(int id);
  // Starts a login in a thread of its own; onFailure, when given, is called in that thread if it fails.
  void startLogin(std::function<void()> onFailure);
  // Ends an entry that waits for its first report for every login of an entry that has failed since: such a
  // login started no session that could report, and the entry would wait for good. When no entry is left
  // that may still serve, the waiting requests are cancelled.
  void endFailedLogins();
  // Whether an entry is free, in use or logging in.
  bool maySoonServe() const;
  PublicSession* findSession(int id);
  PublicSession* firstInState(int state);
  // Logs that an event for a known entry came while it was not Allocated.
  void checkAllocated(const PublicSession& entry);

  // text and a line end, with the date first when the access log is a file.
  void accessLog(const String& text);
  void debugLog(const String& text);
  // A log that cannot be written must not end the pool: the first failure goes to the event log.
  void logFailed(const Exception& failure);

  ServerSocket* listener_;
  LocalListener* localListener_;
  int poolSize_ = 0;
  int poolMost_ = 0;
  Clock::time_point growthPausedUntil_{};
  LogInfo log_;
  bool logFailureReported_ = false;
  // What the pool's logins set their own logs up from, and whether their failing has been reported.
  std::unique_ptr<String> serverLog_;
  int serverLogLevel_ = 0;
  std::shared_ptr<std::atomic<bool>> loginFailureReported_ = std::make_shared<std::atomic<bool>>(false);
  // The logins of entries that have failed and are not acted on yet, and what wakes the pool for them.
  std::shared_ptr<std::atomic<int>> failedLogins_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<WakeUpDescriptor> loginFailed_ = std::make_shared<WakeUpDescriptor>();
  // The pool table, in creation order.
  std::vector<std::unique_ptr<PublicSession>> table_;
  // The waiting requests, oldest first, without a limit.
  std::deque<WaitingRequest> queue_;
  std::chrono::seconds handOutWait_{3};
  int maxPeerSessions_ = 2;
  // The open message connections, oldest first.
  std::vector<MessageConnection> connections_;
  // The sessions that have been replaced and are still to end.
  std::vector<int> retiring_;
  StatusBoard* board_ = nullptr;
  Metrics* metrics_ = nullptr;
  // metrics_, or counters nobody reads.
  Metrics& metrics();
};

#endif  // MORVANE_DISPATCHER_PUBLICSESSIONHANDLER_H_
