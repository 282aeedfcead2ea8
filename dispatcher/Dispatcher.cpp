// The dispatcher's configuration, its accept loop with the connection limit, and its refusal page.
#include "dispatcher/Dispatcher.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dispatcher/DescriptorLimit.h"
#include "dispatcher/LocalPeer.h"
#include "dispatcher/PublicSessionHandler.h"
#include "lib/Exception.h"
#include "lib/LogInfo.h"
#include "lib/Protocol.h"
#include "lib/ServerConfig.h"
#include "lib/SessionFiles.h"
#include "lib/System.h"
#include "lib/Thread.h"
#include "lib/platform/ComputerName.h"
#include "lib/platform/Services.h"

namespace {

constexpr const char* kCannotCreateProcess = "Cannot create new process.\n";

// Opens the listener of service; failures other than a taken port are reported here before they go on. A
// taken port goes on with the port and the service named, which is what the administrator must change.
std::unique_ptr<ServerSocket> openListener(const char* service, int defaultPort) {
  try {
    return std::make_unique<ServerSocket>(service, defaultPort);
  } catch (const AddressInUseException&) {
    String taken("the port ");
    taken.append(Services::choosePort(service, defaultPort))
        .append(" of the service \"")
        .append(service)
        .append("\" is taken by another program");
    throw AddressInUseException(taken.text());
  } catch (const NetworkException&) {
    std::fputs(kCannotCreateProcess, stderr);
    throw;
  }
}

// Opens the front ends' socket name in P/run. A dispatcher of this installation that still listens there
// keeps it; one that was killed left a socket that is replaced.
std::unique_ptr<LocalListener> openLocalListener(const char* name) {
  try {
    return std::make_unique<LocalListener>(name);
  } catch (const AddressInUseException&) {
    String running("a dispatcher of this installation is running already: it listens at ");
    throw AddressInUseException(running.append(LocalListener::path(name).c_str()).text());
  } catch (const NetworkException&) {
    std::fputs(kCannotCreateProcess, stderr);
    throw;
  }
}

// A name that resolves nowhere is no reason to stay down: the listeners take the loopback (ComputerName), and
// the administrator learns why they are there and how to give the name an address.
void reportUnresolvedComputerName() {
  if (ComputerName::ownNameResolves()) return;
  std::unique_ptr<String> name = System::hostName();
  std::printf(
      "morvaned: the computer name \"%s\" resolves to no address; listening on the loopback 127.0.0.1, which "
      "serves the front ends of this machine (add the name to /etc/hosts to listen on another address)\n",
      name->text());
  std::fflush(stdout);
}

}  // namespace

Dispatcher::Dispatcher() {
  ServerConfig config;
  config.load();
  maxConnection_ = config.maxconnection();
  if (const String* log = config.serverlog()) serverLog_ = System::pathInLocation(log->text());
  serverLogLevel_ = config.serverloglevel();
  numberPublicSessions_ = config.publicSessionPoolSize();
  mostPublicSessions_ = config.publicSessionPoolMaximum();
  publicHandOutWait_ = config.publichandoutwait();
  maxPeerSessions_ = config.maxpeersessions();

  sessionCapacity_ = sessionsWithinDescriptors(raiseDescriptorLimit(), mostPublicSessions_);
  if (maxConnection_ > sessionCapacity_) reportSessionCapacity();

  // The sockets first: a second start of a running dispatcher is told so, not that a port is taken.
  localListener_ = openLocalListener(protocol::kDispatcherSocket);
  if (numberPublicSessions_ > 0) publicLocalListener_ = openLocalListener(protocol::kPublicSessionSocket);
  reportUnresolvedComputerName();
  listener_ = openListener(protocol::kDispatcherService, protocol::kDispatcherPort);
  if (numberPublicSessions_ > 0)
    publicListener_ = openListener(protocol::kPublicSessionService, protocol::kPublicSessionPort);
  // Only once the ports are ours: a dispatcher that cannot start must not touch a running one's sessions.
  leftBehind_.collect();
  // A session that ends removes its own files; one that was killed leaves them for its dispatcher.
  Process::onChildEnd(SessionFiles::remove);
  status_.setLeftBehind(leftBehind_.stillRunning());
  status_.setListeners(listener_->port(), publicListener_ ? publicListener_->port() : 0,
                       numberPublicSessions_, mostPublicSessions_);
  status_.setLimit(maxConnection_);
  std::vector<ListenerFile::Listener> published{
      {protocol::kDispatcherService, listener_->address(), listener_->port()}};
  if (publicListener_)
    published.push_back(
        {protocol::kPublicSessionService, publicListener_->address(), publicListener_->port()});
  statusListener_ = std::make_unique<StatusListener>(status_, metrics_, published);
  if (const String* address = config.metricsaddress()) openMetricsListener(*address);
}

void Dispatcher::openMetricsListener(const String& address) {
  const std::optional<MetricsListener::Address> where = MetricsListener::parseAddress(address.text());
  if (!where) {
    System::reportError((std::string("Metrics: metricsaddress \"") + address.text() +
                         "\" is neither PORT nor IPV4ADDRESS:PORT; no metrics listener")
                            .c_str());
    return;
  }
  try {
    metricsListener_ =
        std::make_unique<MetricsListener>(*where, [this] { return metrics_.text(status_.figures()); });
  } catch (const Exception& failure) {
    System::reportError((std::string("Metrics: cannot listen on ") + address.text() + ": " +
                         (failure.message() != nullptr ? failure.message() : failure.name()))
                            .c_str());
  }
}

Dispatcher::~Dispatcher() = default;

void Dispatcher::run() {
  if (publicListener_) startPublicSessions();
  for (;;) {
    std::unique_ptr<SocketStream> client = acceptLocalPeer(*listener_, *localListener_);
    // Counted on every login, also without a limit, so that the objects of ended servers do not pile up.
    const int running = runningConnectionServers();
    // A login beyond the descriptors left would leave the dispatcher unable to watch its server: refused
    // like one beyond the limit.
    const bool overLimit = maxConnection_ != 0 && running >= maxConnection_;
    if (overLimit || running >= sessionCapacity_) {
      refuse(*client);
      status_.refused();
      metrics_.loginRefused(overLimit ? Metrics::Refusal::TooManyUsers : Metrics::Refusal::DescriptorLimit);
      continue;
    }
    startConnectionServer(client.get());
  }
}

void Dispatcher::reportSessionCapacity() const {
  String text("The descriptor limit leaves room for ");
  text.append(sessionCapacity_)
      .append(" connection servers, fewer than maxconnection (")
      .append(maxConnection_)
      .append("); raise the limit (LimitNOFILE) to serve them all");
  LogInfo events(String("Morvane"));
  events.setAccessLevel(1);
  events.log(LogInfo::AccessLog, &text, 1);
}

void Dispatcher::startPublicSessions() {
  Thread::initialize();
  auto handler = std::make_unique<PublicSessionHandler>(publicListener_.get(), publicLocalListener_.get());
  handler->setPoolSize(numberPublicSessions_, mostPublicSessions_);
  handler->setHandOutWait(std::chrono::seconds(publicHandOutWait_));
  handler->setMaxPeerSessions(maxPeerSessions_);
  handler->setUpLog(serverLog_.get(), serverLogLevel_);
  handler->setStatusBoard(&status_);
  handler->setMetrics(&metrics_);
  // The thread owns the handler from here on; once started, the thread deletes itself when the handler ends.
  auto thread = std::make_unique<Thread>(handler.release(), 1);
  thread->start();
  thread.release();
}

int Dispatcher::runningConnectionServers() {
  // A child has left the enrolled list once it has ended, so its object may go.
  std::erase_if(connectionServers_,
                [](const std::unique_ptr<Process>& server) { return server->hasEnded(); });
  List<Process>* enrolled = Process::processes();
  return (enrolled != nullptr ? enrolled->count() : 0) + leftBehind_.running();
}

void Dispatcher::startConnectionServer(SocketStream* client) {
  auto server = std::make_unique<Process>(protocol::kConnectionServer, client);
  // Enrolled before it starts, so that the count never misses a running connection server.
  server->enroll();
  try {
    server->start();
  } catch (const CannotCreateConcurrentException&) {
    // A login that comes while the dispatcher stops is closed unserved; the stop ends the process.
    if (Process::isStopping()) return;
    std::fputs(kCannotCreateProcess, stderr);
    throw;
  }
  status_.connectionServerStarted(server->id());
  metrics_.loginStarted();
  connectionServers_.push_back(std::move(server));
}

void Dispatcher::refuse(SocketStream& client) {
  String text;
  text.append("550-The Morvane server cannot serve any additional users\r\n")
      .append("550 at this time.\r\n")
      .append("Content-type: text/html\r\n")
      .append(protocol::kNoCacheHeaderLines);
  if (std::unique_ptr<String> date = System::httpDate()) {
    text.append("Last-Modified: ").append(*date).append("\r\n");
  }
  text.append("\r\n")
      .append("<HTML>\r\n")
      .append("<HEAD><TITLE>Morvane: Too many users</TITLE></HEAD>\r\n")
      .append("<BODY>\r\n")
      .append("The Morvane server cannot serve any additional users at this time.\r\n")
      .append("<P>\r\n")
      .append("Please try again later.\r\n")
      .append("</BODY>\r\n")
      .append("</HTML>\r\n");
  client.write(text);
}

int Dispatcher::onStop(int, void* object) {
  if (object != nullptr) {
    auto* dispatcher = static_cast<Dispatcher*>(object);
    dispatcher->statusListener_->stop();
    dispatcher->localListener_->withdraw();
    if (dispatcher->publicLocalListener_) dispatcher->publicLocalListener_->withdraw();
  }
  std::unique_ptr<String> message = System::getMessage(4);
  LogInfo events(String("Morvane"));
  events.setAccessLevel(1);
  events.log(LogInfo::AccessLog, message.get(), 1);
  return 0;
}
