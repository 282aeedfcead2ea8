// Test support: a PostgreSQL server of the test's own. Debian's PostgreSQL 15 in a folder below /tmp, on a
// free port of 127.0.0.1, with SCRAM authentication for every connection, run as an unprivileged account when
// the test runs as root (PostgreSQL refuses root). The cluster is made once per build tree with initdb and
// copied for each server, so that a test pays for starting a server, not for making one. The server is
// stopped and its folder removed when the object goes.
#ifndef MORVANE_ZDB_TESTS_PGSERVER_H
#define MORVANE_ZDB_TESTS_PGSERVER_H

#include <sys/types.h>

#include <string>

namespace zdbtest {

class PgServer {
 public:
  // Starts the server and points libpq's PGUSER and PGPASSWORD of this process at its administrator, so
  // that mvdb and the administrator's connections of the tests find it the way a site's administrator
  // would. When the server cannot be started, unavailable() says why. It listens on address, and takes
  // SCRAM logins from the loopback and, when clients is not empty, from that network ("10.0.0.0/24"): a
  // database host of a test's own network.
  explicit PgServer(const std::string& address = "127.0.0.1", const std::string& clients = "");
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Empty when the server runs.
  const std::string& unavailable() const { return unavailable_; }
  int port() const { return port_; }
  // The postmaster's process, for tests that stop it.
  pid_t pid() const { return pid_; }
  // The conninfo of a database of this server, as a database environment file gives it.
  std::string conninfo(const std::string& dbname) const;
  // The administrator's account.
  static constexpr const char* kAdmin = "postgres";
  const std::string& adminPassword() const { return adminPassword_; }
  // The server's log, for failure messages.
  std::string log() const;
  // Stops the server as an administrator's restart does (a fast shutdown, which ends every session's
  // connection) and starts it again on the same port; false when it does not come back.
  bool restart();

 private:
  // Starts the postmaster and waits until it takes connections; false with unavailable_ set otherwise.
  bool start();
  void stop();

  std::string folder_;
  std::string address_;
  std::string unavailable_;
  std::string adminPassword_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zdbtest

#endif  // MORVANE_ZDB_TESTS_PGSERVER_H
