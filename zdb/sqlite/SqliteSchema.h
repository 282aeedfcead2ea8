// The tables of a Morvane database on SQLite and the schema version kept in SQLite's user_version.
#ifndef MORVANE_ZDB_SQLITE_SQLITESCHEMA_H
#define MORVANE_ZDB_SQLITE_SQLITESCHEMA_H

#include <sqlite3.h>

#include <string>

namespace zdb {

constexpr int kSchemaVersion = 1;

// Creates every table of the current version in an empty database and records the version.
void createSchema(sqlite3* db);

// Throws Error(ZDB_E_OPEN) naming path when db is not a Morvane database of a version this code reads.
void checkSchema(sqlite3* db, const std::string& path);

}  // namespace zdb

#endif  // MORVANE_ZDB_SQLITE_SQLITESCHEMA_H
