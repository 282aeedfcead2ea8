// The PostgreSQL backend as a module of its own (P/lib/libmvzdbpg.so). libpq brings OpenSSL, Kerberos, LDAP
// and more with it; a process that never opens a PostgreSQL database should not map any of them, so the
// backend is loaded on the first use of a database environment file that names it, and never unloaded.
#ifndef MORVANE_ZDB_POSTGRESMODULE_H
#define MORVANE_ZDB_POSTGRESMODULE_H

#include <memory>
#include <optional>
#include <string>

#include "zdb/Database.h"
#include "zdb/DbEnvFile.h"

namespace zdb {

// What the module offers: the functions of the backend that the rest of the object database calls. Both
// sides are built from this tree, so the table may hold C++ types; the name of the entry point carries the
// table's version, so that a module of another shape is refused instead of called.
struct PostgresBackend {
  // A session's connection (user not null) or the administrator's (user null); see PgDatabase::open.
  std::shared_ptr<Database> (*open)(const DbConfig& config, const char* user, const char* password);
  // See PgDatabase::create.
  void (*create)(const DbConfig& config);
  // See PgDatabase::upgrade.
  int (*upgrade)(const DbConfig& config);
  // See conninfoProblem in PgConninfo.h.
  std::optional<std::string> (*conninfoProblem)(const std::string& conninfo);
};

// The module's one exported function, by its name and by the text the loader looks it up with.
extern "C" const PostgresBackend* mvzdb_postgres_backend_3();
inline constexpr char kPostgresEntry[] = "mvzdb_postgres_backend_3";

// The module's file: P/lib/ beside the folder of the running program (the build tree's lib/ for the programs
// of the build tree, which lie one folder below it), or the one usePostgresModuleFrom named; empty when the
// program's own path cannot be read. Never a path that the environment or a file chooses.
std::string postgresModulePath();

// For a test program of the build tree, which lies deeper than an installed program: the module is loaded
// from path. Called by the test's own code before the first PostgreSQL environment file is read; no shipped
// program calls it.
void usePostgresModuleFrom(const std::string& path);

// Loads the module on the first call (a failed load is tried again on the next). Throws Error(ZDB_E_CONFIG)
// with the path tried and the loader's reason: the installation, not the database, is at fault.
const PostgresBackend& postgresBackend();

}  // namespace zdb

#endif  // MORVANE_ZDB_POSTGRESMODULE_H
