// Schema of a Morvane database on SQLite.
//
// Objects live in "objects" under their reference; their text attributes in "attributes"; multimedia bytes in
// "media", one row per object, the bytes in the last column so that SQLite can stream them with incremental
// blob I/O. Templates are kept apart: their names are free texts, not object references.
#include "zdb/sqlite/SqliteSchema.h"

#include "zdb/Error.h"
#include "zdb/sqlite/SqlStatement.h"
#include "zdbclient.h"

namespace zdb {
namespace {

const char kSchema[] =
    "CREATE TABLE users(userid TEXT PRIMARY KEY, pwhash TEXT NOT NULL);"
    "CREATE TABLE templates(name TEXT PRIMARY KEY, public INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE objects(oid TEXT PRIMARY KEY, class TEXT NOT NULL, id TEXT NOT NULL);"
    "CREATE INDEX objects_by_class ON objects(class, id);"
    "CREATE TABLE attributes(oid TEXT NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,"
    " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(oid, name)) WITHOUT ROWID;"
    "CREATE TABLE media(oid TEXT PRIMARY KEY REFERENCES objects(oid) ON DELETE CASCADE,"
    " content_type TEXT NOT NULL, data BLOB NOT NULL);";

int userVersion(sqlite3* db) {
  SqlStatement version(db, "PRAGMA user_version");
  return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

}  // namespace

void createSchema(sqlite3* db) {
  char* message = nullptr;
  std::string sql = std::string("BEGIN IMMEDIATE;") + kSchema +
                    "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";COMMIT;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown failure";
    sqlite3_free(message);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Error(ZDB_E_OPEN, "Cannot create the tables of the database: " + text + ".");
  }
}

void checkSchema(sqlite3* db, const std::string& path) {
  int version;
  try {
    version = userVersion(db);
  } catch (const Error& e) {
    throw Error(ZDB_E_OPEN, "Cannot read the database " + path + ": " + e.what());
  }
  if (version == 0) {
    throw Error(ZDB_E_OPEN,
                "The file " + path + " is not a Morvane database (make one with \"mvdb create\").");
  }
  if (version > kSchemaVersion) {
    throw Error(ZDB_E_OPEN, "The database " + path + " has schema version " + std::to_string(version) +
                                ", newer than this program knows (" + std::to_string(kSchemaVersion) + ").");
  }
}

}  // namespace zdb
