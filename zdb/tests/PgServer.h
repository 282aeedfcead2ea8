// Test support: a PostgreSQL server of the test's own. Debian's PostgreSQL 15 in a folder below /tmp, on a free
// port of 127.0.0.1, with SCRAM authentication for every connection, run as an unprivileged account when the
// test runs as root (PostgreSQL refuses root). The cluster is made once per build tree with initdb and copied
// for each server, so that a test pays for starting a server, not for making one. The server is stopped and
// its folder removed when the object goes.
#ifndef MORVANE_ZDB_TESTS_PGSERVER_H
#define MORVANE_ZDB_TESTS_PGSERVER_H

#include <sys/types.h>

#include <string>

namespace zdbtest {

class PgServer {
 public:
  // Starts the server and points libpq's PGUSER and PGPASSWORD of this process at its administrator, so
  // that mvdb and the administrator's connections of the tests find it the way a site's administrator
  // would. When the server cannot be started, unavailable() says why.
  PgServer();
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

 private:
  std::string folder_;
  std::string unavailable_;
  std::string adminPassword_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace zdbtest

#endif  // MORVANE_ZDB_TESTS_PGSERVER_H
