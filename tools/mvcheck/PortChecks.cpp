// The dispatcher's ports, tried the way the dispatcher opens them.
#include "tools/mvcheck/PortChecks.h"

#include "lib/Exception.h"
#include "lib/Protocol.h"
#include "lib/ServerConfig.h"
#include "lib/ServerSocket.h"
#include "lib/platform/Services.h"
#include "tools/mvcheck/PortHolder.h"

namespace {

// The port of service as the dispatcher of the installation at location chooses it: its own services
// file, the system's services, the default.
int portOf(const std::string& location, const char* service, int defaultPort) {
  int port = Services::tcpPortInFile((location + "lib/services").c_str(), service);
  if (port == 0) port = Services::tcpPort(service);
  return port != 0 ? port : defaultPort;
}

void checkPort(const std::string& location, const char* service, int defaultPort, Findings& findings) {
  const int port = portOf(location, service, defaultPort);
  const std::string subject = "port " + std::to_string(port) + " (" + service + ")";
  try {
    ServerSocket listener(port);
    return;  // free
  } catch (const AddressInUseException&) {
  } catch (const Exception& e) {
    findings.problem(subject, std::string("cannot be opened: ") + e.name());
    return;
  }
  const std::optional<pid_t> holder = listenerOf(port);
  if (holder && isDispatcherOf(*holder, location)) {
    findings.note(subject,
                  "held by this installation's running dispatcher (process " + std::to_string(*holder) + ")");
    return;
  }
  std::string who = "another program";
  if (holder) {
    const std::string program = programOf(*holder);
    who += " (process " + std::to_string(*holder) + (program.empty() ? "" : ", " + program) + ")";
  }
  findings.problem(subject, "held by " + who + ": the dispatcher cannot listen there");
}

}  // namespace

void checkPorts(const std::string& location, Findings& findings) {
  checkPort(location, protocol::kDispatcherService, protocol::kDispatcherPort, findings);
  ServerConfig server;
  try {
    server.load((location + "lib/" + ServerConfig::FileName).c_str());
  } catch (const Exception&) {
    return;  // the server environment's own finding says why
  }
  if (server.publicSessionPoolSize() > 0) {
    checkPort(location, protocol::kPublicSessionService, protocol::kPublicSessionPort, findings);
  }
}
