// The installation the attacks on the pool and the sessions run against: the end-to-end tests' installation
// with a public environment of the test's own, whose settings each attack breaks its own way, and the
// administrator's tools run on it.
#ifndef MORVANE_TESTS_ATTACK_SERVEDINSTALLATION_H_
#define MORVANE_TESTS_ATTACK_SERVEDINSTALLATION_H_

#include <string>
#include <vector>

#include "testing/ProgramRun.h"
#include "tests/e2e/E2eSupport.h"

class ServedInstallation : public E2eInstallation {
 public:
  // The account the pool logs in with.
  static constexpr const char* kPoolUser = "pooltest";
  static constexpr const char* kPoolPassword = "pool-secret";

  // Adds the pool's account to the gallery.
  ServedInstallation();
  // Empty when the installation and the pool's account are there; otherwise what went wrong.
  std::string problem() const {
    return failure().empty() && !poolAccount_ ? "the pool's account is missing" : failure();
  }

  std::string P() const { return location(); }
  std::string serverLog() const { return P() + "log/pool.log"; }
  // The server log without the dates of its access lines.
  std::string pool() const;

  // Stores the public environment (the pool's account and publicSettings) and the server environment (a
  // pool of sessions and serverSettings), then starts the servers; false as startServers is.
  bool serve(int sessions, const std::string& publicSettings, const std::string& serverSettings = "");

  // Runs P/sbin/program with arguments.
  ProgramResult run(const std::string& program, const std::vector<std::string>& arguments = {}) const;

  // A visitor's get of template without a login.
  HttpResponse anonymousGet(const std::string& templateName) const;
  // A login with the demo's account and environment; the session's process id, 0 when none came.
  int login(const std::string& environment = "demo") const;

 private:
  bool poolAccount_ = false;
};

#endif  // MORVANE_TESTS_ATTACK_SERVEDINSTALLATION_H_
