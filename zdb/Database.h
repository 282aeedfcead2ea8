// One SQLite connection to a Morvane database: opened with the settings of its environment file, closed when
// the last owner lets go (value holders that stream media keep it open beyond the end of their session).
#ifndef MORVANE_ZDB_DATABASE_H
#define MORVANE_ZDB_DATABASE_H

#include <sqlite3.h>

#include <memory>
#include <string>

#include "zdb/DbEnvFile.h"

namespace zdb {

class Database {
 public:
  // Opens an existing database for reading and writing, in WAL mode, with the configured lock wait; checks
  // that it is a Morvane database of a schema version this code knows. Throws Error(ZDB_E_OPEN).
  static std::shared_ptr<Database> open(const DbConfig& config);

  // Makes a new, empty database file with the current schema. The file must not exist yet; it is created
  // readable and writable by its owner and group only. Throws Error(ZDB_E_OPEN).
  static void create(const DbConfig& config);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // Runs SQL that returns no rows; throws Error(ZDB_E_STORE).
  void exec(const char* sql);

 private:
  Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  static sqlite3* connect(const DbConfig& config);

  sqlite3* db_;
  std::string path_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_DATABASE_H
