// The tables of a Morvane database on SQLite and the schema version kept in SQLite's user_version.
#ifndef MORVANE_ZDB_SQLITE_SQLITESCHEMA_H
#define MORVANE_ZDB_SQLITE_SQLITESCHEMA_H

#include <sqlite3.h>

#include <string>

namespace zdb {

// 2: media in pieces, with validators. 3: a class's objects indexed uniquely by id, so that they and their
// attributes come in the order of the page without a sort. 4: the public flag of media.
constexpr int kSchemaVersion = 4;

// Creates every table of the current version in an empty database and records the version.
void createSchema(sqlite3* db);

// Returns the version of db. Throws Error(ZDB_E_OPEN) naming path when db is not a Morvane database of a
// version this code reads; an older version only when olderTaken, for upgradeSchema.
int checkSchema(sqlite3* db, const std::string& path, bool olderTaken);

// Brings db up to kSchemaVersion in one transaction and returns the version it had, 0 when it was current; on
// failure db stays as it was and Error(ZDB_E_STORE) or Error(ZDB_E_OPEN) is thrown.
int upgradeSchema(sqlite3* db, const std::string& path);

}  // namespace zdb

#endif  // MORVANE_ZDB_SQLITE_SQLITESCHEMA_H
