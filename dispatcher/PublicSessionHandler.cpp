// The public-session pool: its start-up, the message loop of "morvanep", the pool table's transitions, the
// queue of waiting requests, the probes and the pool's log.
#include "dispatcher/PublicSessionHandler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "dispatcher/LocalPeer.h"
#include "dispatcher/Metrics.h"
#include "dispatcher/PoolLogin.h"
#include "dispatcher/PublicHandOver.h"
#include "dispatcher/PublicProbe.h"
#include "dispatcher/ServerLog.h"
#include "dispatcher/StatusBoard.h"
#include "frontend/MorvaneCGI.h"
#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/System.h"
#include "lib/Thread.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace {

using protocol::kBusyTimeout;
using protocol::kReady;
using protocol::kRequestSession;
using protocol::kTerminateSession;
// How long the pool waits for the one line of a message connection; reports and requests are sent the
// moment their connection opens.
constexpr std::chrono::seconds kMessageWait(5);
// The longest line of a message; nothing the pool understands comes near it.
constexpr std::size_t kMessageLineLimit = 1024;
// How often a connection whose line is under way is looked at again.
constexpr std::chrono::milliseconds kPartialLineRecheck(10);
// How long a probed session may stay silent before the pool probes it again: the probe waits behind a
// request that is still being served, and a request that outlasts the busy limit is reported by its session.
constexpr std::chrono::seconds kUnusedAllocationWait(60);

// The identifier after keyword by the atol rules. A value that is no process id (0, negative, or beyond an
// int) gives 0, which marks the message as invalid.
int identifierAfter(const String& line, const char* keyword) {
  std::unique_ptr<String> rest = line.substring(static_cast<int>(std::strlen(keyword)));
  long id = rest->toInt();
  return id > 0 && id <= INT_MAX ? static_cast<int>(id) : 0;
}

String text(const char* first, int number) {
  String line(first);
  line.append(number);
  return line;
}

// A whole line of a message without its line end ("\n" or "\r\n").
void dropLineEnd(std::string& line) {
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// What identifies a waiting request in the log: its connection's descriptor.
int numberOf(SocketStream& request) { return request.outputFd(); }

}  // namespace

PublicSessionHandler::PublicSessionHandler(ServerSocket* publicListener, LocalListener* localListener)
    : listener_(publicListener), localListener_(localListener) {}

PublicSessionHandler::~PublicSessionHandler() = default;

void PublicSessionHandler::setUpLog(const String* serverLog, int serverLogLevel) {
  setUpServerLog(log_, serverLog, serverLogLevel);
  if (serverLog != nullptr) serverLog_ = std::make_unique<String>(*serverLog);
  serverLogLevel_ = serverLogLevel;
}

void PublicSessionHandler::run() {
  debugLog(String("Start Public Sessions\n"));
  try {
    for (int i = 0; i < poolSize_; ++i) {
      auto entry = std::make_unique<PublicSession>();
      requestLogin(*entry);
      table_.push_back(std::move(entry));
    }
    for (;;) {
      if (board_ != nullptr) board_->publishPool(table_, queue_.size());
      serveMessages();
      shrinkIdleSessions();
      probeUnusedAllocations();
    }
  } catch (const Exception& failure) {
    String line("PublicSessionHandler:Exception is ");
    line.append(failure.name()).append("\n");
    debugLog(line);
  }
}

void PublicSessionHandler::serveMessages() {
  // A peer that connects and says nothing, or says it slowly, must not hold up the reports and requests
  // that come beside it: the pool takes a line only once it has arrived whole, and a line under way is
  // looked at again shortly instead of being waited on (its first bytes would wake the wait at once).
  std::vector<int> descriptors{listener_->descriptor(), loginFailed_->descriptor(),
                               localListener_ ? localListener_->descriptor() : -1};
  constexpr std::size_t kLocalListener = 2;
  constexpr std::size_t kFirstConnection = 3;
  std::vector<std::size_t> waitedOn;
  std::optional<Clock::time_point> wakeUp = nextShrink();
  bool anyPartial = false;
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    const MessageConnection& message = connections_[i];
    if (message.deadline && (!wakeUp || *message.deadline < *wakeUp)) wakeUp = message.deadline;
    if (message.partial) {
      anyPartial = true;
      continue;
    }
    descriptors.push_back(message.connection->outputFd());
    waitedOn.push_back(i);
  }
  // A waiting request is watched too: a front end that gives up leaves the queue at once.
  for (const WaitingRequest& request : queue_) descriptors.push_back(request.connection->outputFd());
  // A session handed out is taken back once it has gone unused for the hand-out wait.
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (!entry->holder()) continue;
    const Clock::time_point due =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(handOutWait_) - entry->timeInState();
    if (!wakeUp || due < *wakeUp) wakeUp = due;
  }
  int wait = -1;
  if (wakeUp) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeUp - Clock::now());
    wait = static_cast<int>(std::max<long>(0, left.count()));
  }
  if (anyPartial && (wait < 0 || wait > kPartialLineRecheck.count())) wait = kPartialLineRecheck.count();
  std::vector<bool> ready = Socket::waitForInput(descriptors, wait);
  std::vector<bool> readable(connections_.size(), false);
  for (std::size_t j = 0; j < waitedOn.size(); ++j) readable[waitedOn[j]] = ready[j + kFirstConnection];
  dropRequestsThatSpoke(
      std::vector<bool>(ready.begin() + static_cast<long>(kFirstConnection + waitedOn.size()), ready.end()));
  if (ready[1]) {
    loginFailed_->clear();
    endFailedLogins();
  }

  std::vector<std::pair<MessageConnection, String>> arrived;
  std::vector<MessageConnection> open;
  const Clock::time_point now = Clock::now();
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    MessageConnection& message = connections_[i];
    const int fd = message.connection->outputFd();
    if (readable[i] || message.partial) {
      std::string line;
      switch (Socket::takeLine(fd, kMessageLineLimit, line)) {
        case Socket::LineRead::Line:
          dropLineEnd(line);
          arrived.emplace_back(std::move(message), String(line.c_str()));
          continue;
        case Socket::LineRead::LastLine:
          // A session writes each report whole; what a kept connection ends with is a report cut short.
          if (message.session == 0) {
            arrived.emplace_back(std::move(message), String(line.c_str()));
          } else {
            debugLog(text("Report cut short on the connection of ", message.session).append("\n"));
          }
          continue;
        case Socket::LineRead::TooLong:
        case Socket::LineRead::Ended:
          continue;
        case Socket::LineRead::Waiting:
          if (readable[i] || message.partial) {
            message.partial = true;
            if (!message.deadline) message.deadline = now + kMessageWait;
          }
          break;
      }
    }
    if (message.deadline && now >= *message.deadline) {
      debugLog(text("Message connection ", fd).append(" sent no line in time\n"));
      continue;
    }
    open.push_back(std::move(message));
  }
  connections_ = std::move(open);
  for (std::size_t i : {std::size_t{0}, kLocalListener}) {
    if (!ready[i]) continue;
    std::unique_ptr<SocketStream> connection =
        i == 0 ? acceptIfLocalPeer(*listener_) : localListener_->accept();
    if (!connection) continue;
    Peer peer = kNetworkPeer;
    uid_t account = 0;
    // A peer whose account cannot be told counts with the network's.
    if (i == kLocalListener && LocalSocket::peerUser(connection->outputFd(), &account))
      peer = static_cast<Peer>(account);
    connection->setLineLimit(kMessageLineLimit);
    MessageConnection fresh{std::move(connection), 0, now + kMessageWait, false, peer};
    // A front end sends its line right after connecting, so it has mostly arrived by now: taken at once,
    // it needs no further wait. A line still under way is waited for as any other.
    std::string line;
    switch (Socket::takeLine(fresh.connection->outputFd(), kMessageLineLimit, line)) {
      case Socket::LineRead::Line:
        dropLineEnd(line);
        [[fallthrough]];
      case Socket::LineRead::LastLine:
        arrived.emplace_back(std::move(fresh), String(line.c_str()));
        continue;
      case Socket::LineRead::TooLong:
      case Socket::LineRead::Ended:
        continue;
      case Socket::LineRead::Waiting:
        break;
    }
    connections_.push_back(std::move(fresh));
  }
  for (auto& [message, line] : arrived) handleMessage(std::move(message), line);
}

void PublicSessionHandler::handleMessage(MessageConnection message, const String& line) {
  accessLog(line);
  if (message.session != 0) {
    // A kept connection is its session's: it carries that session's reports and nothing else.
    const char* keywords[] = {kReady, kBusyTimeout, kTerminateSession};
    const char* keyword = nullptr;
    for (const char* each : keywords) {
      if (line.startsWith(each)) keyword = each;
    }
    if (keyword == nullptr) {
      accessLog(String("Unexpected message ").append(line));
      return;
    }
    const int id = identifierAfter(line, keyword);
    if (id != 0 && id != message.session) {
      String mismatch = text("Report for ", id);
      accessLog(mismatch.append(" on the connection of ").append(message.session));
      return;
    }
  }
  if (line.startsWith(kRequestSession) && message.session == 0) {
    // When a session is free at once, "USE" goes out with "QUEUED": the front end wakes once for both.
    SocketStream* request = message.connection.get();
    request->holdOutput(kMessageLineLimit);
    request->writeLine(String(protocol::kQueued).append(" "));
    metrics().visitQueued(request);
    queue_.push_back(WaitingRequest{std::move(message.connection), message.peer});
    dequeueRequest();
    for (WaitingRequest& waiting : queue_) {
      if (waiting.connection.get() == request) waiting.connection->holdOutput(0);
    }
    return;
  }
  if (!handleReport(line)) return;
  if (message.session == 0) {
    for (const char* keyword : {kReady, kBusyTimeout, kTerminateSession}) {
      if (line.startsWith(keyword)) message.session = identifierAfter(line, keyword);
    }
  }
  message.deadline.reset();
  message.partial = false;
  connections_.push_back(std::move(message));
}

bool PublicSessionHandler::handleReport(const String& line) {
  if (line.startsWith(kReady)) {
    int id = identifierAfter(line, kReady);
    if (id == 0) {
      accessLog(String("Invalid READY string: ").append(line));
      return false;
    }
    markReady(id);
    dequeueRequest();
  } else if (line.startsWith(kBusyTimeout)) {
    int id = identifierAfter(line, kBusyTimeout);
    if (id == 0) {
      accessLog(String("Invalid BUSYTIMEOUT string: ").append(line));
      return false;
    }
    busyTimeout(id);
    dequeueRequest();
  } else if (line.startsWith(kTerminateSession)) {
    int id = identifierAfter(line, kTerminateSession);
    if (id == 0) {
      accessLog(String("Invalid TERMINATESESSION string: ").append(line));
      return false;
    }
    if (markTerminated(id)) {
      probeAvailableSessions();
      cancelWaitingRequests();
    }
  } else {
    accessLog(String("Unexpected message ").append(line));
    return false;
  }
  return true;
}

PublicSession* PublicSessionHandler::findSession(int id) {
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->id() == id) return entry.get();
  }
  return nullptr;
}

PublicSession* PublicSessionHandler::firstInState(int state) {
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() == state) return entry.get();
  }
  return nullptr;
}

void PublicSessionHandler::checkAllocated(const PublicSession& entry) {
  if (entry.state() == PublicSession::Allocated) return;
  String line = text("status inconsistent for ", entry.id());
  line.append(" status is ").append(entry.state());
  accessLog(line);
}

void PublicSessionHandler::markReady(int id) {
  metrics().sessionReported(id, true);
  if (isRetiring(id)) {
    // Its request is done; its successor serves in its place.
    retire(id);
    return;
  }
  if (PublicSession* entry = findSession(id)) {
    checkAllocated(*entry);
    entry->setState(PublicSession::Available);
    entry->setReports(entry->reports() + 1);
    if (!entry->replacementFailed() && publichandover::isDue(entry->reloadAfter(), entry->reports()))
      startReplacement(*entry);
    return;
  }
  // A session that waits for its successor takes the first new one: it serves until then, and an entry
  // whose login is still under way takes the next.
  for (const std::unique_ptr<PublicSession>& each : table_) {
    if (each->awaitsReplacement()) {
      handOver(*each, id);
      return;
    }
  }
  PublicSession* entry = firstInState(PublicSession::Initializing);
  // An entry may have been ended for a failed login while another entry's login went on and now reports.
  if (entry == nullptr) entry = firstInState(PublicSession::Terminated);
  // The entry of a login may have been dropped as the pool shrank; the session is welcome while there is
  // room.
  if (entry == nullptr && static_cast<int>(table_.size()) < poolMost_) {
    table_.push_back(std::make_unique<PublicSession>());
    entry = table_.back().get();
  }
  if (entry == nullptr) {
    accessLog(text("No session available for identifier ", id));
    return;
  }
  entry->setId(id);
  entry->setState(PublicSession::Available);
  entry->setReports(1);
  entry->setReplacement(nullptr);
  metrics().poolLoginSucceeded();
  debugLog(text("Session available ", id).append("\n"));
  for (const std::unique_ptr<PublicSession>& each : table_) {
    if (each->state() != PublicSession::Terminated) continue;
    metrics().poolSessionRestarted(Metrics::Restart::Ended);
    requestLogin(*each);
  }
}

void PublicSessionHandler::startReplacement(PublicSession& entry) {
  debugLog(text("Replacement login for ", entry.id()).append("\n"));
  auto failed = std::make_shared<PublicSession::LoginOutcome>(false);
  entry.setReplacement(failed);
  metrics().poolSessionRestarted(Metrics::Restart::Reload);
  // The entry goes on serving meanwhile, so the pool need not wake for it.
  startLogin([failed] { failed->store(true); });
}

void PublicSessionHandler::handOver(PublicSession& entry, int id) {
  const int replaced = entry.id();
  const bool free = entry.state() == PublicSession::Available;
  String line = text("Session ", replaced);
  debugLog(line.append(" replaced by ").append(id).append("\n"));
  entry.setId(id);
  entry.setState(PublicSession::Available);
  entry.setReports(1);
  entry.setReplacement(nullptr);
  entry.setReloadAfter(publichandover::reloadAfter());
  metrics().poolLoginSucceeded();
  if (!Process::isAlive(replaced)) return;
  retiring_.push_back(replaced);
  // A session that serves a request is asked once it reports that it is done.
  if (free) retire(replaced);
}

void PublicSessionHandler::retire(int id) {
  debugLog(text("Ending replaced session ", id).append("\n"));
  if (!publichandover::askToEnd(id)) forgetRetiring(id);
}

bool PublicSessionHandler::isRetiring(int id) const {
  return std::find(retiring_.begin(), retiring_.end(), id) != retiring_.end();
}

void PublicSessionHandler::forgetRetiring(int id) { std::erase(retiring_, id); }

void PublicSessionHandler::busyTimeout(int id) {
  metrics().sessionReported(id, false);
  if (isRetiring(id)) {
    forgetRetiring(id);
    return;
  }
  PublicSession* entry = findSession(id);
  if (entry == nullptr) {
    accessLog(text("Session not found for reinitializing ", id));
    return;
  }
  checkAllocated(*entry);
  if (entry->awaitsReplacement()) {
    // Its successor is logging in already: the entry waits for its report instead of a second login.
    entry->setState(PublicSession::Initializing);
    entry->setReplacement(nullptr);
    return;
  }
  metrics().poolSessionRestarted(Metrics::Restart::BusyTimeout);
  requestLogin(*entry);
}

bool PublicSessionHandler::markTerminated(int id) {
  metrics().sessionReported(id, false);
  if (isRetiring(id)) {
    forgetRetiring(id);
    return false;
  }
  if (PublicSession* entry = findSession(id)) {
    checkAllocated(*entry);
    entry->setState(PublicSession::Terminated);
    return true;
  }
  PublicSession* entry = firstInState(PublicSession::Initializing);
  if (entry == nullptr) {
    accessLog(text("Session not found to terminate ", id));
    return true;
  }
  entry->setId(id);
  entry->setState(PublicSession::Terminated);
  debugLog(text("Session terminated ", id).append("\n"));
  return true;
}

PublicSession* PublicSessionHandler::allocateSession() {
  probeUnusedAllocations();
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() == PublicSession::Available) {
      if (Process::isAlive(entry->id())) {
        entry->setState(PublicSession::Allocated);
        debugLog(text("Session allocated to ", entry->id()).append("\n"));
        return entry.get();
      }
      accessLog(text("Session ", entry->id()).append(" has terminated"));
      metrics().sessionReported(entry->id(), false);
      metrics().poolSessionRestarted(Metrics::Restart::Vanished);
      requestLogin(*entry);
    } else if (entry->state() == PublicSession::Initializing) {
      debugLog(String("Session initializing \n"));
    }
  }
  debugLog(String("Try for session in _terminated_ state\n"));
  if (PublicSession* entry = firstInState(PublicSession::Terminated)) {
    metrics().poolSessionRestarted(Metrics::Restart::Ended);
    requestLogin(*entry);
  }
  return nullptr;
}

void PublicSessionHandler::probeUnusedAllocations() {
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() != PublicSession::Allocated) continue;
    if (entry->timeInState() < (entry->holder() ? handOutWait_ : kUnusedAllocationWait)) continue;
    // The probe waits behind a request that is still being served, and the session reports once both are
    // done; an unused one is served at once. Either way the entry becomes Available again by its report.
    accessLog(text("Session ", entry->id()).append(" has not reported since it was allocated"));
    probeSession(*entry);
  }
}

int PublicSessionHandler::heldBy(Peer peer) const {
  return static_cast<int>(std::count_if(table_.begin(), table_.end(), [peer](const auto& entry) {
    return entry->state() == PublicSession::Allocated && entry->holder() == peer;
  }));
}

void PublicSessionHandler::dequeueRequest() {
  dropAbandonedRequests();
  // A peer that holds its share waits behind the others, so that another local account that asks for
  // sessions and never uses them cannot keep the web server's visitors waiting. An account at the socket
  // takes more while nobody else waits; the peers of the TCP service, which no shipped front end uses, never.
  auto chosen = std::find_if(queue_.begin(), queue_.end(), [this](const WaitingRequest& request) {
    return heldBy(request.peer) < maxPeerSessions_;
  });
  if (chosen == queue_.end()) {
    chosen = std::find_if(queue_.begin(), queue_.end(),
                          [](const WaitingRequest& request) { return request.peer != kNetworkPeer; });
  }
  if (chosen == queue_.end()) return;
  PublicSession* session = allocateSession();
  if (session == nullptr) {
    debugLog(String("No session available in dequeueRequest\n"));
    growForWaitingRequests();
    return;
  }
  WaitingRequest request = std::move(*chosen);
  queue_.erase(chosen);
  metrics().visitHandedOut(request.connection.get(), session->id());
  session->setHolder(request.peer);
  String line = text("Request from ", numberOf(*request.connection));
  line.append(" assigned session ").append(session->id()).append("\n");
  debugLog(line);
  request.connection->writeLine(String(protocol::kUse).append(" ").append(session->id()));
  request.connection->flush();
}

void PublicSessionHandler::growForWaitingRequests() {
  if (Clock::now() < growthPausedUntil_) return;
  std::size_t loggingIn = 0;
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() == PublicSession::Terminated) return;
    if (entry->state() == PublicSession::Initializing) ++loggingIn;
  }
  while (queue_.size() > loggingIn && static_cast<int>(table_.size()) < poolMost_) {
    auto entry = std::make_unique<PublicSession>();
    requestLogin(*entry);
    table_.push_back(std::move(entry));
    ++loggingIn;
    debugLog(text("Pool grows to ", static_cast<int>(table_.size())).append("\n"));
  }
}

void PublicSessionHandler::shrinkIdleSessions() {
  for (auto each = table_.begin(); each != table_.end() && static_cast<int>(table_.size()) > poolSize_;) {
    if ((*each)->state() == PublicSession::Terminated) {
      each = table_.erase(each);
      growthPausedUntil_ = Clock::now() + ExtraSessionIdle;
      debugLog(text("Pool shrinks to ", static_cast<int>(table_.size())).append(" after a failed login\n"));
    } else {
      ++each;
    }
  }
  while (static_cast<int>(table_.size()) > poolSize_) {
    auto idlest = table_.end();
    for (auto each = table_.begin(); each != table_.end(); ++each) {
      const PublicSession& entry = **each;
      // One that waits for its successor keeps its entry for the successor's report.
      if (entry.state() != PublicSession::Available || entry.awaitsReplacement() ||
          entry.timeInState() < ExtraSessionIdle)
        continue;
      if (idlest == table_.end() || (*each)->timeInState() > (*idlest)->timeInState()) idlest = each;
    }
    if (idlest == table_.end()) return;
    const int id = (*idlest)->id();
    table_.erase(idlest);
    debugLog(text("Pool shrinks to ", static_cast<int>(table_.size())).append("\n"));
    retiring_.push_back(id);
    retire(id);
  }
}

std::optional<PublicSessionHandler::Clock::time_point> PublicSessionHandler::nextShrink() const {
  if (static_cast<int>(table_.size()) <= poolSize_) return std::nullopt;
  std::optional<Clock::time_point> next;
  const Clock::time_point now = Clock::now();
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() != PublicSession::Available || entry->awaitsReplacement()) continue;
    const Clock::time_point due = now - entry->timeInState() + ExtraSessionIdle;
    if (!next || due < *next) next = due;
  }
  return next;
}

void PublicSessionHandler::dropAbandonedRequests() {
  // A front end that gave up while it waited (its browser went away, the web server ended the program)
  // would never use a session handed to it, and the session would stay Allocated for good.
  std::erase_if(queue_, [this](const WaitingRequest& request) {
    if (!Socket::peerHasClosed(request.connection->outputFd())) return false;
    debugLog(text("Request from ", numberOf(*request.connection)).append(" has gone away\n"));
    metrics().visitAbandoned(request.connection.get());
    return true;
  });
}

void PublicSessionHandler::dropRequestsThatSpoke(const std::vector<bool>& ready) {
  // A waiting front end says nothing more: what wakes the wait is its end, or a peer out of turn.
  std::size_t i = 0;
  std::erase_if(queue_, [&](const WaitingRequest& request) {
    if (i >= ready.size() || !ready[i++]) return false;
    debugLog(text("Request from ", numberOf(*request.connection)).append(" has gone away\n"));
    metrics().visitAbandoned(request.connection.get());
    return true;
  });
}

void PublicSessionHandler::requestLogin(PublicSession& entry) {
  debugLog(String("requestLogin\n"));
  entry.setState(PublicSession::Initializing);
  entry.setReplacement(nullptr);
  entry.setReloadAfter(publichandover::reloadAfter());
  startLogin([failed = failedLogins_, wake = loginFailed_] {
    failed->fetch_add(1);
    wake->wake();
  });
}

void PublicSessionHandler::endFailedLogins() {
  const int failed = failedLogins_->exchange(0);
  if (failed == 0) return;
  for (int i = 0; i < failed; ++i) {
    // None waits when the session of the failed login reported its own end.
    PublicSession* entry = firstInState(PublicSession::Initializing);
    if (entry == nullptr) break;
    entry->setState(PublicSession::Terminated);
    debugLog(String("Session login failed\n"));
  }
  if (!maySoonServe()) cancelWaitingRequests();
}

bool PublicSessionHandler::maySoonServe() const {
  return std::any_of(table_.begin(), table_.end(), [](const std::unique_ptr<PublicSession>& entry) {
    return entry->state() != PublicSession::Terminated;
  });
}

void PublicSessionHandler::startLogin(std::function<void()> onFailure) {
  auto counted = [metrics = &metrics(), onFailure = std::move(onFailure)] {
    metrics->poolLoginFailed();
    if (onFailure) onFailure();
  };
  auto* login = new Thread(
      new PoolLogin(serverLog_.get(), serverLogLevel_, loginFailureReported_, std::move(counted)), 1);
  try {
    login->start();
  } catch (...) {
    delete login;
    throw;
  }
}

void PublicSessionHandler::probeAvailableSessions() {
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() == PublicSession::Available) probeSession(*entry);
  }
}

void PublicSessionHandler::probeSession(PublicSession& entry) {
  debugLog(String("probeSession\n"));
  entry.setState(PublicSession::Allocated);
  String program(*System::location());
  program.append(protocol::kCgiFolder).append("/").append(protocol::kGetProgram);
  String cookie(protocol::kSessionCookie);
  cookie.append(*System::computerName()).append("=").append(entry.id());
  String query(protocol::kRequestVariablePrefix);
  query.append(protocol::kTemplateVariable).append("=").append(ProbeTemplate);
  int error = PublicProbe::start(program, PublicProbe::environment(query.text(), cookie.text()));
  if (error == 0) {
    debugLog(String("CreateProcess succeeded\n"));
    return;
  }
  String line = text("CreateProcess returned ", error);
  line.append(" for ").append(program);
  accessLog(line);
}

void PublicSessionHandler::cancelWaitingRequests() {
  while (!queue_.empty()) {
    std::unique_ptr<SocketStream> request = std::move(queue_.front().connection);
    queue_.pop_front();
    debugLog(text("Request from ", numberOf(*request)).append(" cancelled\n"));
    metrics().visitCancelled(request.get());
    request->writeLine(String(protocol::kCancel).append(" "));
  }
}

Metrics& PublicSessionHandler::metrics() {
  static Metrics unread;
  return metrics_ != nullptr ? *metrics_ : unread;
}

void PublicSessionHandler::accessLog(const String& message) {
  try {
    String line;
    if (log_.isOpen(LogInfo::AccessLog)) {
      if (std::unique_ptr<String> date = System::dateString(System::LogDateFormat)) line.append(*date);
      line.append(": ");
    }
    line.append(message).append("\n");
    log_.log(LogInfo::AccessLog, &line, 1);
  } catch (const Exception& failure) {
    logFailed(failure);
  }
}

void PublicSessionHandler::debugLog(const String& message) {
  try {
    log_.log(LogInfo::DebugLog, &message, 1);
  } catch (const Exception& failure) {
    logFailed(failure);
  }
}

void PublicSessionHandler::logFailed(const Exception& failure) {
  if (logFailureReported_) return;
  logFailureReported_ = true;
  String event("Public sessions: the server log cannot be written (");
  event.append(failure.name()).append(")");
  System::reportError(event.text());
}
