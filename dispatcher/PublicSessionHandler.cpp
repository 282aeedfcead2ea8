// The public-session pool: its start-up, the message loop of "morvanep", the pool table's transitions, the
// queue of waiting requests, the probes and the pool's log.
#include "dispatcher/PublicSessionHandler.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "dispatcher/LocalPeer.h"
#include "dispatcher/PoolLogin.h"
#include "dispatcher/PublicProbe.h"
#include "dispatcher/ServerLog.h"
#include "dispatcher/StatusBoard.h"
#include "frontend/MorvaneCGI.h"
#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/System.h"
#include "lib/Thread.h"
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
// How long an Allocated session may stay silent before the pool probes it: a front end uses the session it
// is handed at once, and a request that outlasts the busy limit is reported by its session.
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

// What identifies a waiting request in the log: its connection's descriptor.
int numberOf(SocketStream& request) { return request.outputFd(); }

}  // namespace

PublicSessionHandler::PublicSessionHandler(ServerSocket* publicListener) : listener_(publicListener) {
  // The logins read these while they run; they are set once, before the handler's thread and the logins
  // exist, so that no thread of the dispatcher ever sees the environment change under it.
  setenv("REQUEST_METHOD", "GET", 1);
  const std::string query = std::string(protocol::kRequestVariablePrefix) + protocol::kEnvironmentVariable +
                            "=" + protocol::kPublicEnvironment;
  setenv("QUERY_STRING", query.c_str(), 1);
  setenv("REMOTE_HOST", ClientName, 1);
}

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
    }
  } catch (const Exception& failure) {
    String line("PublicSessionHandler:Exception is ");
    line.append(failure.name()).append("\n");
    debugLog(line);
  }
}

void PublicSessionHandler::serveMessages() {
  using Clock = std::chrono::steady_clock;
  // A peer that connects and says nothing, or says it slowly, must not hold up the reports and requests
  // that come beside it: the pool reads a line only once it has arrived whole.
  std::vector<int> descriptors{listener_->descriptor()};
  for (const PendingMessage& message : pending_) descriptors.push_back(message.connection->outputFd());
  int wait = -1;
  if (!pending_.empty()) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(pending_.front().deadline - Clock::now());
    wait = static_cast<int>(std::max<long>(0, left.count()));
  }
  std::vector<bool> ready = Socket::waitForInput(descriptors, wait);

  std::vector<std::unique_ptr<SocketStream>> arrived;
  std::vector<PendingMessage> waiting;
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    PendingMessage& message = pending_[i];
    const int fd = message.connection->outputFd();
    if (ready[i + 1] && Socket::hasLineOrEnd(fd, kMessageLineLimit)) {
      arrived.push_back(std::move(message.connection));
    } else if (Clock::now() >= message.deadline) {
      debugLog(text("Message connection ", fd).append(" sent no line in time\n"));
    } else {
      waiting.push_back(std::move(message));
    }
  }
  pending_ = std::move(waiting);
  if (ready[0]) {
    if (std::unique_ptr<SocketStream> connection = acceptIfLocalPeer(*listener_)) {
      connection->setLineLimit(kMessageLineLimit);
      pending_.push_back(PendingMessage{std::move(connection), Clock::now() + kMessageWait});
    }
  }
  for (std::unique_ptr<SocketStream>& connection : arrived) handleMessage(std::move(connection));
}

void PublicSessionHandler::handleMessage(std::unique_ptr<SocketStream> connection) {
  std::unique_ptr<String> line = connection->readLine(1);
  if (line == nullptr) return;
  accessLog(*line);
  if (line->startsWith(kReady)) {
    int id = identifierAfter(*line, kReady);
    if (id == 0) {
      accessLog(String("Invalid READY string: ").append(*line));
      return;
    }
    markReady(id);
    dequeueRequest();
  } else if (line->startsWith(kRequestSession)) {
    connection->writeLine(String(protocol::kQueued).append(" "));
    queue_.push_back(std::move(connection));
    dequeueRequest();
  } else if (line->startsWith(kBusyTimeout)) {
    int id = identifierAfter(*line, kBusyTimeout);
    if (id == 0) {
      accessLog(String("Invalid BUSYTIMEOUT string: ").append(*line));
      return;
    }
    busyTimeout(id);
    dequeueRequest();
  } else if (line->startsWith(kTerminateSession)) {
    int id = identifierAfter(*line, kTerminateSession);
    if (id == 0) {
      accessLog(String("Invalid TERMINATESESSION string: ").append(*line));
      return;
    }
    markTerminated(id);
    probeAvailableSessions();
    cancelWaitingRequests();
  } else {
    accessLog(String("Unexpected message ").append(*line));
  }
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
  if (PublicSession* entry = findSession(id)) {
    checkAllocated(*entry);
    entry->setState(PublicSession::Available);
    return;
  }
  PublicSession* entry = firstInState(PublicSession::Initializing);
  if (entry == nullptr) {
    accessLog(text("No session available for identifier ", id));
    return;
  }
  entry->setId(id);
  entry->setState(PublicSession::Available);
  debugLog(text("Session available ", id).append("\n"));
  for (const std::unique_ptr<PublicSession>& each : table_) {
    if (each->state() == PublicSession::Terminated) requestLogin(*each);
  }
}

void PublicSessionHandler::busyTimeout(int id) {
  PublicSession* entry = findSession(id);
  if (entry == nullptr) {
    accessLog(text("Session not found for reinitializing ", id));
    return;
  }
  checkAllocated(*entry);
  requestLogin(*entry);
}

void PublicSessionHandler::markTerminated(int id) {
  if (PublicSession* entry = findSession(id)) {
    checkAllocated(*entry);
    entry->setState(PublicSession::Terminated);
    return;
  }
  PublicSession* entry = firstInState(PublicSession::Initializing);
  if (entry == nullptr) {
    accessLog(text("Session not found to terminate ", id));
    return;
  }
  entry->setId(id);
  entry->setState(PublicSession::Terminated);
  debugLog(text("Session terminated ", id).append("\n"));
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
      requestLogin(*entry);
    } else if (entry->state() == PublicSession::Initializing) {
      debugLog(String("Session initializing \n"));
    }
  }
  debugLog(String("Try for session in _terminated_ state\n"));
  if (PublicSession* entry = firstInState(PublicSession::Terminated)) requestLogin(*entry);
  return nullptr;
}

void PublicSessionHandler::probeUnusedAllocations() {
  for (const std::unique_ptr<PublicSession>& entry : table_) {
    if (entry->state() != PublicSession::Allocated || entry->timeInState() < kUnusedAllocationWait) continue;
    // The probe waits behind a request that is still being served, and the session reports once both are
    // done; an unused one is served at once. Either way the entry becomes Available again by its report.
    accessLog(text("Session ", entry->id()).append(" has not reported since it was allocated"));
    probeSession(*entry);
  }
}

void PublicSessionHandler::dequeueRequest() {
  dropAbandonedRequests();
  if (queue_.empty()) return;
  PublicSession* session = allocateSession();
  if (session == nullptr) {
    debugLog(String("No session available in dequeueRequest\n"));
    return;
  }
  std::unique_ptr<SocketStream> request = std::move(queue_.front());
  queue_.pop_front();
  String line = text("Request from ", numberOf(*request));
  line.append(" assigned session ").append(session->id()).append("\n");
  debugLog(line);
  request->writeLine(String(protocol::kUse).append(" ").append(session->id()));
}

void PublicSessionHandler::dropAbandonedRequests() {
  // A front end that gave up while it waited (its browser went away, the web server ended the program)
  // would never use a session handed to it, and the session would stay Allocated for good.
  while (!queue_.empty() && Socket::peerHasClosed(queue_.front()->outputFd())) {
    debugLog(text("Request from ", numberOf(*queue_.front())).append(" has gone away\n"));
    queue_.pop_front();
  }
}

void PublicSessionHandler::requestLogin(PublicSession& entry) {
  debugLog(String("requestLogin\n"));
  entry.setState(PublicSession::Initializing);
  auto* login = new Thread(new PoolLogin(serverLog_.get(), serverLogLevel_, loginFailureReported_), 1);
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
    std::unique_ptr<SocketStream> request = std::move(queue_.front());
    queue_.pop_front();
    debugLog(text("Request from ", numberOf(*request)).append(" cancelled\n"));
    request->writeLine(String(protocol::kCancel).append(" "));
  }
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
