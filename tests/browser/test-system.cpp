// Starts the whole system on the demo gallery for a test or a load run that is not written in C++: the build
// installed into a folder of its own under /tmp with its own registry, event log and free ports, the
// dispatcher and lighttpd running on it, as the end-to-end tests have it. When the system serves, it prints
//
//   site http://127.0.0.1:PORT
//   location P/
//   dispatcher PID
//   ready
//
// and keeps it running until its standard input ends or it gets SIGTERM, SIGINT or SIGHUP; then it stops
// every server, ends what is left of the installation's processes and removes the folder.
//
//   mv-test-system [--server-env FILE] [--lighttpd-conf FILE] [--apache]
//
// --server-env replaces the demo's server environment with FILE; --lighttpd-conf adds FILE to the web
// server's configuration (for pages served beside the front end); --apache also starts Apache httpd with
// the plug-in on the same installation and prints "apache http://127.0.0.1:PORT" before "ready".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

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
  std::cerr << "usage: mv-test-system [--server-env FILE] [--lighttpd-conf FILE] [--apache]\n";
  std::exit(2);
}

bool readWhole(const std::string& path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string serverEnvironment;
  std::string lighttpdAddition;
  bool withApache = false;
  for (int i = 1; i < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--apache") {
      withApache = true;
      --i;
      continue;
    }
    if (i + 1 >= argc) usage();
    std::string* content = option == "--server-env"      ? &serverEnvironment
                           : option == "--lighttpd-conf" ? &lighttpdAddition
                                                         : nullptr;
    if (content == nullptr) usage();
    if (!readWhole(argv[i + 1], *content)) {
      std::cerr << "mv-test-system: cannot read " << argv[i + 1] << "\n";
      return 2;
    }
  }
  catchStopSignals();

  // Apache's port goes into the configuration that the installation's demo setup writes.
  std::optional<ApachePort> apachePort;
  if (withApache) apachePort.emplace();
  E2eInstallation installation;
  if (!installation.failure().empty()) {
    std::cerr << "mv-test-system: " << installation.failure() << "\n";
    return 1;
  }
  if (!serverEnvironment.empty()) installation.writeServerEnvironment(serverEnvironment);
  if (!lighttpdAddition.empty()) {
    std::ofstream(installation.location() + "lighttpd.conf", std::ios::app) << "\n"
                                                                            << lighttpdAddition << "\n";
  }
  if (stopRequested()) return 1;
  if (!installation.startServers()) {
    std::cerr << "mv-test-system: " << installation.failure() << "\n";
    return 1;
  }
  std::optional<ApacheServer> apache;
  if (withApache) {
    apache.emplace(installation, *apachePort);
    if (!apache->start()) {
      std::cerr << "mv-test-system: " << apache->failure() << "\n";
      return 1;
    }
  }
  std::cout << "site " << installation.site() << "\nlocation " << installation.location() << "\ndispatcher "
            << installation.dispatcherPid() << "\n";
  if (apache) std::cout << "apache " << apache->site() << "\n";
  std::cout << "ready" << std::endl;
  waitForStop();
  return 0;
}
