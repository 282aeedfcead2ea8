// Test hosts in network namespaces on a bridge.
#include "tests/gateways/TestNetwork.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "testing/ProgramRun.h"

namespace {

// Makes hosts out of network namespaces by running the ip program: the constructor sets up a
// namespace with the bridge br0, and addHost or addDelayedHost joins each host to it. The first
// error stays in failure_, and once it is set no further host is added. Namespaces and pid files
// are listed as they come, and the destructor works through those lists. InHost takes the calling
// thread into a host's namespace and back.
constexpr const char* kBridgeHost = "net";

// The result of running command, its error output into why.
bool succeeds(const std::vector<std::string>& command, std::string& why) {
  ProgramRun run;
  run.command = command;
  run.errorIntoOutput = true;
  ProgramResult result = runProgram(run);
  if (result.status == 0) return true;
  // Success leaves why as it was; a failure gives the command line, its status in brackets and its
  // output.
  why.clear();
  for (const std::string& part : command) why += part + " ";
  why += "failed (" + std::to_string(result.status) + "): " + result.out;
  return false;
}

}  // namespace

std::string TestNetwork::unavailable() {
  if (geteuid() != 0) return "test hosts need root (network namespaces, links and firewall rules)";
  if (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0) {
    return "ip is missing (scripts/install-deps.sh installs iproute2)";
  }
  return std::string();
}

void TestNetwork::removeLeftovers(const std::string& base) {
  std::error_code error;
  // With the error code given, a missing directory yields an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(base + "-", 0) != 0) continue;
    // For base sys-network and name sys-network-4242-db, atoi starts at 4242-db and stops at the
    // dash, giving 4242.
    pid_t owner = static_cast<pid_t>(std::atoi(name.c_str() + base.size() + 1));
    // Signal 0 only asks whether the process exists. Just ESRCH proves it gone, so a refusal such
    // as EPERM keeps the namespace. A name without a number gives 0, which must not reach kill,
    // where it means the caller's own process group.
    if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::string ignored;
    succeeds({"ip", "netns", "delete", name}, ignored);
  }
}

TestNetwork::TestNetwork(const std::string& prefix) : prefix_(prefix) {
  if (!addNamespace(kBridgeHost)) return;
  ip({"-n", name(kBridgeHost), "link", "add", "br0", "type", "bridge"}) &&
      ip({"-n", name(kBridgeHost), "link", "set", "br0", "up"});
}

TestNetwork::~TestNetwork() {
  // The switches run as daemons and are known only by their pid files. They are told to end before
  // the names go, as a namespace lives on while a process is in it.
  for (const std::string& file : pidFiles_) {
    std::string pid = readWholeFile(file);
    if (std::atoi(pid.c_str()) > 0) kill(std::atoi(pid.c_str()), SIGTERM);
  }
  for (const std::string& space : namespaces_) {
    std::string ignored;
    succeeds({"ip", "netns", "delete", space}, ignored);
  }
}

void TestNetwork::fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

bool TestNetwork::ip(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"ip"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::string why;
  if (succeeds(command, why)) return true;
  fail(why);
  return false;
}

bool TestNetwork::run(const std::string& host, const std::vector<std::string>& command) {
  std::vector<std::string> full{"ip", "netns", "exec", name(host)};
  full.insert(full.end(), command.begin(), command.end());
  std::string why;
  if (succeeds(full, why)) return true;
  fail(why);
  return false;
}

bool TestNetwork::addNamespace(const std::string& host) {
  if (!ip({"netns", "add", name(host)})) return false;
  // Listed before the loopback step, so that the destructor also deletes the namespace when that
  // step fails.
  namespaces_.push_back(name(host));
  return ip({"-n", name(host), "link", "set", "lo", "up"});
}

bool TestNetwork::addHost(const std::string& host, const std::string& address) {
  // Linux allows 15 characters for an interface name, which leaves 13 for the host. unplug builds
  // the same name.
  const std::string port = "v-" + host;
  return failure_.empty() && addNamespace(host) &&
         ip({"-n", name(kBridgeHost), "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
             name(host)}) &&
         ip({"-n", name(kBridgeHost), "link", "set", port, "master", "br0", "up"}) &&
         ip({"-n", name(host), "addr", "add", address + "/24", "dev", "eth0"}) &&
         ip({"-n", name(host), "link", "set", "eth0", "up"});
}

bool TestNetwork::addDelayedHost(const std::string& host, const std::string& address,
                                 const std::string& delay) {
  if (!failure_.empty() || !addNamespace(host)) return false;
  const std::string inHost = sockets_.file(host + "-host.sw");
  const std::string onBridge = sockets_.file(host + "-bridge.sw");
  const std::string tap = "d-" + host;
  // The pid file is listed before its program starts, so a daemon is also ended when a later step
  // fails.
  auto daemon = [&](const std::string& what) {
    pidFiles_.push_back(sockets_.file(host + "-" + what + ".pid"));
    return pidFiles_.back();
  };
  // Frames pass from the host's eth0 through its switch, wirefilter and the second switch to the
  // tap on br0. The sockets are files, which network namespaces do not separate, so wirefilter
  // reaches both switches. The order matters: wirefilter needs both switches running, and the tap
  // exists only once its switch has made it.
  return run(host, {"vde_switch", "-x", "-t", "eth0", "-s", inHost, "-d", "-p", daemon("host")}) &&
         run(kBridgeHost, {"vde_switch", "-x", "-t", tap, "-s", onBridge, "-d", "-p", daemon("bridge")}) &&
         run(kBridgeHost, {"wirefilter", "-v", inHost + ":" + onBridge, "-d", delay, "-M", console(host),
                           "--daemon", "--pidfile", daemon("wirefilter")}) &&
         ip({"-n", name(kBridgeHost), "link", "set", tap, "master", "br0", "up"}) &&
         ip({"-n", name(host), "addr", "add", address + "/24", "dev", "eth0"}) &&
         ip({"-n", name(host), "link", "set", "eth0", "up"});
}

bool TestNetwork::setDelay(const std::string& host, const std::string& delay) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = console(host);
  // One byte less than the array is copied, so the zeroed structure keeps its terminating null; a
  // longer path would be cut.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  bool done = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const std::string command = "delay " + delay + "\n";
  done = done && write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
  // The console answers each command with a line that ends its report ("1000 Success").
  std::string answer;
  char buffer[256];
  // The whole answer is searched each time because the closing line may arrive split over several
  // reads.
  while (done && answer.find("1000 Success") == std::string::npos) {
    pollfd ready{fd, POLLIN, 0};
    // Each wait lasts at most 5 seconds. A timeout, a closed console and a read error all leave
    // got at 0 or below, which ends the loop as a failure.
    ssize_t got = poll(&ready, 1, 5000) == 1 ? read(fd, buffer, sizeof buffer) : 0;
    if (got <= 0) done = false;
    if (got > 0) answer.append(buffer, static_cast<size_t>(got));
  }
  if (fd >= 0) close(fd);
  if (!done) fail("wirefilter did not take \"" + command + "\": " + answer);
  return done;
}

bool TestNetwork::unplug(const std::string& host) {
  // Deleting one end of a veth pair removes the other, so the host loses its eth0 too. Hosts from
  // addDelayedHost have no v- link, and for them this fails.
  return ip({"-n", name(kBridgeHost), "link", "del", "v-" + host});
}

// A network namespace belongs to a thread, hence thread-self. The descriptor of the present one is
// opened before the move, as it is the way back.
InHost::InHost(const TestNetwork& network, const std::string& host)
    : home_(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  int target = open(network.path(host).c_str(), O_RDONLY | O_CLOEXEC);
  // If a step fails the thread stays where it was, which entered() tells the caller.
  entered_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) close(target);
}

InHost::~InHost() {
  // This moves the thread that runs the destructor, so the object must end on the thread that made
  // it, and nested ones in reverse order.
  if (entered_) setns(home_, CLONE_NEWNET);
  if (home_ >= 0) close(home_);
}
