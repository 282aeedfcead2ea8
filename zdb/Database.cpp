// Choosing the backend that a database environment file names.
#include "zdb/Database.h"

#include "zdb/Error.h"
#include "zdb/PostgresModule.h"
#include "zdb/sqlite/SqliteDatabase.h"
#include "zdbclient.h"

namespace zdb {

std::shared_ptr<Database> Database::open(const DbConfig& config) {
  if (config.backend == Backend::Postgresql) return postgresBackend().open(config, nullptr, nullptr);
  return SqliteDatabase::open(config);
}

std::shared_ptr<Database> Database::login(const DbConfig& config, const std::string& userid,
                                          const std::string& password) {
  if (config.backend == Backend::Postgresql) {
    return postgresBackend().open(config, userid.c_str(), password.c_str());
  }
  std::shared_ptr<SqliteDatabase> db = SqliteDatabase::open(config);
  if (!db->verifyAccount(userid, password)) {
    throw Error(ZDB_E_ACCOUNT, kLoginRefused);
  }
  return db;
}

void Database::create(const DbConfig& config) {
  if (config.backend == Backend::Postgresql) {
    postgresBackend().create(config);
  } else {
    SqliteDatabase::create(config);
  }
}

}  // namespace zdb
