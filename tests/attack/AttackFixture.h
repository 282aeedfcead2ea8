// The attack suite's fixture: an installation of the test's own served by the dispatcher and a real lighttpd
// (running as the web server's account, when the test runs as root), and a second local account of the
// test's own, the stranger, who runs code of the test's choosing in a child process. The installation's
// folder is opened to others, as a real installation's P is, so that the stranger sees what every local
// account sees.
#ifndef MORVANE_TESTS_ATTACK_ATTACKFIXTURE_H_
#define MORVANE_TESTS_ATTACK_ATTACKFIXTURE_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "testing/LocalAccount.h"
#include "testing/TestChild.h"
#include "tests/e2e/E2eSupport.h"

class AttackFixture : public ::testing::Test {
 protected:
  // Skips without lighttpd, curl or root; fails when the installation or the account cannot be made.
  void SetUp() override;

  void serve() { ASSERT_TRUE(installation.startServers()) << installation.failure(); }
  std::string P() const { return installation.location(); }
  std::string url(const std::string& path) const { return installation.site() + path; }
  // The dispatcher killed with SIGKILL, as a crash or an upgrade leaves the web server without it.
  void killDispatcher();
  // The IPv4 address and the port of a TCP service as the dispatcher published them in P/run.
  std::pair<std::string, int> publishedListener(const std::string& service) const;

  // Runs body as the stranger in a child process; its exit code is body's result, 98 when the child could
  // not become the stranger.
  std::unique_ptr<TestChild> asStranger(const std::function<int()>& body) const;

  // A login of the demo account through the web server's front end.
  HttpResponse login() const;
  // An anonymous get of a public template through the web server's front end.
  HttpResponse visit(const std::string& templateName) const;

  E2eInstallation installation;
  LocalAccount stranger{"trust-transport-"};
};

// The front end's page when it cannot reach the dispatcher.
std::string unreachablePage();

#endif  // MORVANE_TESTS_ATTACK_ATTACKFIXTURE_H_
