// The database environment file: which backend holds a database and where, in the environment file format.
#ifndef MORVANE_ZDB_DBENVFILE_H
#define MORVANE_ZDB_DBENVFILE_H

#include <map>
#include <string>

namespace zdb {

enum class Backend { Sqlite, Postgresql };

// What a database environment file says, with the defaults applied and the path made absolute.
struct DbConfig {
  std::string envFile;  // the file this was read from
  Backend backend = Backend::Sqlite;
  std::string path;           // sqlite: the database file
  std::string conninfo;       // postgresql: libpq's keyword form, without user and password
  std::string name;           // the database's name when the file gives one, else empty
  int busyTimeoutMs = 30000;  // how long a statement waits for another session's lock
  // A server backend's deadlines, kept by this process since a server that has stopped answering cannot
  // keep its own: for a connection and its login, and for the answer to one statement. The caller's
  // settings, not the file's (see zdbSetNetworkDeadlines).
  int connectTimeoutMs = 10000;
  int statementTimeoutMs = 60000;
};

// Reads "name = value" lines: "#" in the first column starts a comment, blank lines are ignored, other lines
// that are no setting are skipped, key names are compared without regard to case (returned in lower case),
// and a later line wins over an earlier one. Throws Error(ZDB_E_CONFIG) when the file cannot be read.
std::map<std::string, std::string> readEnvironmentFile(const std::string& file);

// Reads and checks a database environment file: "backend = sqlite" with "path = FILE" (a relative path is
// taken from the file's folder), or "backend = postgresql" with "conninfo = ..." (libpq's keyword form; a
// user or password in it is refused, since those come from the login). Throws Error(ZDB_E_CONFIG) with a
// text that names the file and the problem.
DbConfig readDbEnvFile(const std::string& file);

}  // namespace zdb

#endif  // MORVANE_ZDB_DBENVFILE_H
