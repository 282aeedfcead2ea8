// Starts the whole system on the demo gallery for a test or a load run that is not written in C++: the build
// installed into a folder of its own under /tmp with its own registry, event log and free ports, the
// dispatcher and lighttpd running on it, as the end-to-end tests have it. When the system serves, it prints
//
//   site http://127.0.0.1:PORT
//   location P/
//   dispatcher PID
//   webserver PID
//   ready
//
// and keeps it running until its standard input ends or it gets SIGTERM, SIGINT or SIGHUP; then it stops
// every server, ends what is left of the installation's processes and removes the folder.
//
//   mv-test-system [--server-env FILE] [--lighttpd-conf FILE] [--database sqlite|postgresql] [--gateways N]
//                  [--apache] [--build DIR] [--source DIR] [--port-base N]
//
// --server-env replaces the demo's server environment with FILE; --lighttpd-conf adds FILE to the web
// server's configuration (for pages served beside the front end). --database postgresql keeps the gallery in
// a PostgreSQL server of the system's own. --gateways N (postgresql only) runs N gateways over that one
// database, named gw1 to gwN in the product key, and prints "gateway NAME URL" for each before "ready";
// "site" is then the first one's, and "computer" (the computer name its cookies carry) too. --apache (one
// gateway only) also starts Apache httpd with the plug-in on the installation and prints "apache
// http://127.0.0.1:PORT" before "ready".
//
// --build installs another build than this program's own, laid out by the demo of the tree --source names
// (default: this program's tree), so that a load run can compare two builds with one launcher. --port-base N
// takes the ports from N on instead of free ones: gateway i (from 0) has N+3i (web), N+3i+1 (dispatcher)
// and N+3i+2 (public sessions), and Apache the one after the last gateway's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/apache/ApacheServer.h"
#include "tests/e2e/E2eSupport.h"

namespace {

int stopPipe[2] = {-1, -1};

void stopSignal(int) {
  char byte = 0;
  ssize_t ignored = write(stopPipe[1], &byte, 1);
  (void)ignored;
}

void catchStopSignals() {
  if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = stopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that has gone must not end this program before it has cleaned up.
  ::signal(SIGPIPE, SIG_IGN);
}

// Until standard input ends (or fails) or a stop signal comes.
void waitForStop() {
  pollfd waiting[2] = {{0, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
  for (;;) {
    int ready = poll(waiting, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || waiting[1].revents != 0) return;
    if (waiting[0].revents != 0) {
      char buffer[256];
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
    }
  }
}

bool stopRequested() {
  pollfd waiting{stopPipe[0], POLLIN, 0};
  return poll(&waiting, 1, 0) > 0;
}

[[noreturn]] void usage() {
  std::cerr
      << "usage: mv-test-system [--server-env FILE] [--lighttpd-conf FILE] [--database sqlite|postgresql]"
         " [--gateways N] [--apache] [--build DIR] [--source DIR] [--port-base N]\n";
  std::exit(2);
}

bool readWhole(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Lays one gateway out and starts its servers; false (with the reason on standard error) when it cannot.
bool startGateway(E2eInstallation& installation, const std::string& name,
                  const std::string& serverEnvironment, const std::string& lighttpdAddition) {
  if (!installation.failure().empty()) {
    std::cerr << "mv-test-system: " << installation.failure() << "\n";
    return false;
  }
  if (!serverEnvironment.empty()) installation.writeServerEnvironment(serverEnvironment);
  if (!lighttpdAddition.empty()) {
    std::ofstream(installation.location() + "lighttpd.conf", std::ios::app) << "\n"
                                                                            << lighttpdAddition << "\n";
  }
  if (!name.empty() && !installation.setComputerName(name)) {
    std::cerr << "mv-test-system: cannot set the computer name " << name << "\n";
    return false;
  }
  if (stopRequested()) return false;
  if (!installation.startServers()) {
    std::cerr << "mv-test-system: " << installation.failure() << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string serverEnvironment;
  std::string lighttpdAddition;
  zdb::Backend backend = zdb::Backend::Sqlite;
  int gateways = 1;
  bool withApache = false;
  E2eLayout layout;
  int portBase = 0;
  for (int i = 1; i < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--apache") {
      withApache = true;
      --i;  // a flag without a value
      continue;
    }
    if (i + 1 >= argc) usage();
    std::string value = argv[i + 1];
    if (option == "--database") {
      if (value != "sqlite" && value != "postgresql") usage();
      backend = value == "postgresql" ? zdb::Backend::Postgresql : zdb::Backend::Sqlite;
      continue;
    }
    if (option == "--build" || option == "--source") {
      (option == "--build" ? layout.buildDir : layout.sourceDir) = value;
      continue;
    }
    if (option == "--port-base") {
      portBase = std::atoi(value.c_str());
      if (portBase < 1024 || portBase > 65000) usage();
      continue;
    }
    if (option == "--gateways") {
      gateways = std::atoi(value.c_str());
      if (gateways < 1 || gateways > 9) usage();
      continue;
    }
    std::string* content = option == "--server-env"      ? &serverEnvironment
                           : option == "--lighttpd-conf" ? &lighttpdAddition
                                                         : nullptr;
    if (content == nullptr) usage();
    if (!readWhole(value, *content)) {
      std::cerr << "mv-test-system: cannot read " << value << "\n";
      return 2;
    }
  }
  if (gateways > 1 && backend != zdb::Backend::Postgresql) usage();
  if (withApache && gateways > 1) usage();
  catchStopSignals();

  // Apache's port goes into the configuration that the installation's demo setup writes.
  std::optional<ApachePort> apachePort;
  if (withApache) apachePort.emplace(portBase != 0 ? portBase + 3 * gateways : 0);

  // Each gateway's servers start while the process's registry is that gateway's own.
  std::vector<std::unique_ptr<E2eInstallation>> installations;
  for (int i = 0; i < gateways; i++) {
    std::string conninfo = installations.empty() ? std::string() : installations.front()->conninfo();
    if (portBase != 0) {
      layout.webPort = portBase + 3 * i;
      layout.dispatcherPort = layout.webPort + 1;
      layout.publicPort = layout.webPort + 2;
    }
    installations.push_back(std::make_unique<E2eInstallation>(backend, conninfo, layout));
    std::string name = gateways > 1 ? "gw" + std::to_string(i + 1) : std::string();
    if (!startGateway(*installations.back(), name, serverEnvironment, lighttpdAddition)) return 1;
    if (gateways > 1) std::cout << "gateway " << name << " " << installations.back()->site() << "\n";
  }
  const E2eInstallation& first = *installations.front();
  std::optional<ApacheServer> apache;
  if (withApache) {
    apache.emplace(first, *apachePort);
    if (!apache->start()) {
      std::cerr << "mv-test-system: " << apache->failure() << "\n";
      return 1;
    }
  }
  std::cout << "computer " << (gateways > 1 ? "gw1" : computerName()) << "\n";
  std::cout << "site " << first.site() << "\nlocation " << first.location() << "\ndispatcher "
            << first.dispatcherPid() << "\nwebserver " << first.webServerPid() << "\n";
  if (apache) std::cout << "apache " << apache->site() << "\n";
  std::cout << "ready" << std::endl;
  waitForStop();
  apache.reset();
  // The later gateways go first: each restores the registry of the one before it.
  while (!installations.empty()) installations.pop_back();
  return 0;
}
