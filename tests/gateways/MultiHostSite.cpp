// The multi-gateway site on test hosts.
#include "tests/gateways/MultiHostSite.h"

#include <unistd.h>

#include <utility>
#include <vector>

// Builds a whole multi-gateway site from network namespaces on one machine: the hosts first, then
// the database, the two gateways and the router, as each stage needs the ones before it. An InHost
// puts the calling thread into a host's namespace while that host's servers are started, and the
// client's requests are made the same way. The first failure is kept as text and ends the
// construction, so later members can be null and failure() has to be read before the accessors are
// used.
std::string MultiHostSite::unavailable() {
  if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty() ||
      std::string(MORVANE_NGINX).empty()) {
    return "lighttpd, curl and nginx are needed (scripts/install-deps.sh installs them)";
  }
  return TestNetwork::unavailable();
}

void MultiHostSite::fail(const std::string& what) {
  if (failure_.empty()) failure_ = what;
}

namespace {

// The test hosts' namespaces carry this prefix and the id of their process, so that runs at once never meet.
constexpr const char* kNamespaceBase = "sys-network";

std::unique_ptr<TestNetwork> freshNetwork() {
  // removeLeftovers reads a process id directly behind the base and a dash, so the name made below
  // must keep that form, as in sys-network-4242-db.
  TestNetwork::removeLeftovers(kNamespaceBase);
  return std::make_unique<TestNetwork>(std::string(kNamespaceBase) + "-" + std::to_string(getpid()));
}

}  // namespace

MultiHostSite::MultiHostSite(bool slowDatabase) : network_(freshNetwork()) {
  TestNetwork& net = *network_;
  if (!((slowDatabase ? net.addDelayedHost("db", kDatabase, "0") : net.addHost("db", kDatabase)) &&
        net.addHost("router", kRouter) && net.addHost("client", kClient) &&
        net.addHost("gw1", kGateways[0]) && net.addHost("gw2", kGateways[1]))) {
    fail(net.failure());
    return;
  }
  {
    InHost db(net, "db");
    database_ = std::make_unique<zdbtest::PgServer>(kDatabase, TestNetwork::kSubnet);
    if (!db.entered() || !database_->unavailable().empty()) {
      // The tests' SetUp compares the start of this message to skip instead of failing, so its
      // wording has to stay.
      fail("PostgreSQL cannot run here: " + database_->unavailable());
      return;
    }
  }
  for (int i = 0; i < 2; i++) {
    const std::string host = "gw" + std::to_string(i + 1);
    InHost gateway(net, host);
    E2eLayout layout;
    layout.webPort = 8080;
    // The router comes in over the bridge, where a server listening on loopback could not be
    // reached. Both gateways can use port 8080 because each namespace has its own ports.
    layout.webAddress = "0.0.0.0";
    // Both gateways get the same gallery database, and only gw1 is told to make it.
    layout.makeDatabase = i == 0;
    gateways_[i] =
        std::make_unique<E2eInstallation>(zdb::Backend::Postgresql, database_->conninfo("gallery"), layout);
    E2eInstallation& installation = *gateways_[i];
    if (!installation.failure().empty() || !installation.setComputerName(host)) {
      fail(host + ": " + installation.failure());
      return;
    }
    // The settings are appended before the servers start. The text read must end with a line
    // break, or the first setting would join its last line.
    installation.writeServerEnvironment(readWholeFile(installation.location() + "lib/server.env") +
                                        "dbconnecttimeout = " + std::to_string(kConnectSeconds) +
                                        "\ndbstatementtimeout = " + std::to_string(kStatementSeconds) + "\n");
    if (!installation.startServers()) {
      fail(host + ": " + installation.failure());
      return;
    }
  }
  InHost router(net, "router");
  std::string configuration = guideConfiguration();
  if (configuration.empty()) {
    fail("docs/admin-guide.md has no nginx configuration");
    return;
  }
  // Only the host names give way to addresses; the guide's port 8080 stays, which is why webPort
  // above must match it.
  router_ = std::make_unique<Nginx>(configuration,
                                    std::vector<std::pair<std::string, std::string>>{
                                        {"gw1.internal", kGateways[0]}, {"gw2.internal", kGateways[1]}},
                                    80);
  if (!router_->failure().empty()) fail(router_->failure());
}

MultiHostSite::~MultiHostSite() {
  // The reverse of the building order: servers go before the database they use, and the network
  // last. After a failed construction, reset on a null pointer does nothing.
  router_.reset();
  gateways_[1].reset();
  gateways_[0].reset();
  database_.reset();
  network_.reset();
}

HttpResponse MultiHostSite::fromClient(const std::string& path, CookieJar& jar,
                                       const std::optional<std::string>& form, const std::string& site) {
  // Only the calling thread changes its namespace, so several threads can send requests at once,
  // each with its own jar.
  InHost client(*network_, "client");
  HttpResponse answer = httpRequest(site + path, jar.header(), form);
  jar.take(answer);
  return answer;
}

HttpResponse MultiHostSite::login(CookieJar& jar, const std::string& site) {
  InHost client(*network_, "client");
  return logIn(site, jar, "demo", "demo", "demo");
}
