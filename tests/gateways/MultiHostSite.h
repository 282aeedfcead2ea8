// The site of the administrator's multi-gateway section on test hosts: a database host with PostgreSQL, two
// gateway hosts with lighttpd, morvaned and the connection servers of the build's installation, a router host
// with nginx and the guide's block, and a client, on one bridge. Each gateway reaches PostgreSQL over the
// bridge with its own address. Everything goes with the object, in the order it came, also after a failure.
#ifndef MORVANE_TESTS_GATEWAYS_MULTIHOSTSITE_H_
#define MORVANE_TESTS_GATEWAYS_MULTIHOSTSITE_H_

#include <memory>
#include <optional>
#include <string>

#include "tests/e2e/E2eSupport.h"
#include "tests/gateways/GatewaySupport.h"
#include "tests/gateways/TestNetwork.h"
#include "zdb/tests/PgServer.h"

class MultiHostSite {
 public:
  static constexpr const char* kDatabase = "10.77.0.2";
  static constexpr const char* kRouter = "10.77.0.3";
  static constexpr const char* kClient = "10.77.0.4";
  static constexpr const char* kGateways[2] = {"10.77.0.11", "10.77.0.12"};
  // The gateways' deadlines for PostgreSQL, in seconds.
  static constexpr int kConnectSeconds = 3;
  static constexpr int kStatementSeconds = 4;

  // Builds the site; slowDatabase links the database host through wirefilter (no delay until setDelay).
  explicit MultiHostSite(bool slowDatabase);
  ~MultiHostSite();
  MultiHostSite(const MultiHostSite&) = delete;
  MultiHostSite& operator=(const MultiHostSite&) = delete;

  // Why the site cannot be built here at all (programs or rights missing), or empty.
  static std::string unavailable();
  // Empty when the site stands; otherwise what failed.
  const std::string& failure() const { return failure_; }

  TestNetwork& network() { return *network_; }
  zdbtest::PgServer& database() { return *database_; }
  E2eInstallation& gateway(int i) { return *gateways_[i]; }

  // A request of the client's browser: through the router, or to site ("http://ADDRESS:PORT") directly.
  HttpResponse fromClient(const std::string& path, CookieJar& jar,
                          const std::optional<std::string>& form = {},
                          const std::string& site = std::string("http://") + kRouter);
  HttpResponse login(CookieJar& jar, const std::string& site = std::string("http://") + kRouter);
  static std::string gatewaySite(int i) { return std::string("http://") + kGateways[i] + ":8080"; }

 private:
  void fail(const std::string& what);

  std::unique_ptr<TestNetwork> network_;
  std::unique_ptr<zdbtest::PgServer> database_;
  std::unique_ptr<E2eInstallation> gateways_[2];
  std::unique_ptr<Nginx> router_;
  std::string failure_;
};

#endif  // MORVANE_TESTS_GATEWAYS_MULTIHOSTSITE_H_
