// Test hosts on one machine: network namespaces of the test's own, named after a prefix and the host, each
// with its loopback and one link to a bridge that lives in a namespace of its own, so that nothing of the
// machine's own network is touched. Every namespace and every switch the network started goes with the
// object, also after a failure; the programs a test starts in a host are the test's to end.
#ifndef MORVANE_TESTS_GATEWAYS_TESTNETWORK_H_
#define MORVANE_TESTS_GATEWAYS_TESTNETWORK_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "testing/TestFiles.h"

class TestNetwork {
 public:
  // prefix names the namespaces ("PREFIX-HOST", "PREFIX-net" for the bridge's); the hosts' addresses lie in
  // kSubnet.
  explicit TestNetwork(const std::string& prefix);
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  static constexpr const char* kSubnet = "10.77.0.0/24";

  // Empty while everything worked; otherwise what failed first.
  const std::string& failure() const { return failure_; }
  // Why hosts cannot be made here (no right to make namespaces, no ip), or empty.
  static std::string unavailable();
  // Removes the namespaces named base + "-" + PID + "-" ... whose process PID has gone without removing
  // them (killed at a time limit): the network of a test that could not clean up after itself.
  static void removeLeftovers(const std::string& base);

  // A host with address (in kSubnet) on a veth link to the bridge; false when it cannot be made.
  bool addHost(const std::string& host, const std::string& address);
  // A host whose link to the bridge is slow: a hub switch on a tap device in the host, wirefilter with delay
  // ("200+50": 200 ms, give or take 50, each way) to a second switch on a tap on the bridge.
  bool addDelayedHost(const std::string& host, const std::string& address, const std::string& delay);
  // Changes the delay of a slow host's link while it carries traffic.
  bool setDelay(const std::string& host, const std::string& delay);
  // Takes the host's link off the bridge, as when the host is gone.
  bool unplug(const std::string& host);
  // Runs command in the host's namespace to its end; true when it succeeds.
  bool run(const std::string& host, const std::vector<std::string>& command);
  // The host's namespace as a path for setns.
  std::string path(const std::string& host) const { return "/run/netns/" + name(host); }

 private:
  std::string name(const std::string& host) const { return prefix_ + "-" + host; }
  std::string console(const std::string& host) const { return sockets_.file(host + "-wirefilter.console"); }
  bool ip(const std::vector<std::string>& arguments);
  bool addNamespace(const std::string& host);
  void fail(const std::string& what);

  std::string prefix_;
  std::vector<std::string> namespaces_;
  std::vector<std::string> pidFiles_;
  TempDir sockets_;
  std::string failure_;
};

// While it lives, the calling thread is in a host's network namespace, and so is every process it starts.
class InHost {
 public:
  InHost(const TestNetwork& network, const std::string& host);
  ~InHost();
  InHost(const InHost&) = delete;
  InHost& operator=(const InHost&) = delete;
  bool entered() const { return entered_; }

 private:
  int home_;
  bool entered_ = false;
};

#endif  // MORVANE_TESTS_GATEWAYS_TESTNETWORK_H_
