// Choosing the backend that a database environment file names.
#include "zdb/Database.h"

#include "zdb/Error.h"
#include "zdb/PostgresModule.h"
#include "zdb/sqlite/SqliteDatabase.h"
#include "zdbclient.h"

namespace zdb {

// Sends each call to the PostgreSQL module or to SQLite by config.backend; whatever is not
// Postgresql goes to SQLite. Null credentials mark the administrator's connection.
std::shared_ptr<Database> Database::open(const DbConfig& config) {
  if (config.backend == Backend::Postgresql) return postgresBackend().open(config, nullptr, nullptr);
  return SqliteDatabase::open(config);
}

namespace {

// Holds the brackets' enter while it lives.
class BracketedCheck {
 public:
  explicit BracketedCheck(const PasswordCheckBrackets& brackets) : brackets_(brackets) {
    if (brackets_.enter != nullptr) brackets_.enter(brackets_.context);
  }
  ~BracketedCheck() {
    if (brackets_.leave != nullptr) brackets_.leave(brackets_.context);
  }
  BracketedCheck(const BracketedCheck&) = delete;
  BracketedCheck& operator=(const BracketedCheck&) = delete;

 private:
  const PasswordCheckBrackets& brackets_;
};

}  // namespace

std::shared_ptr<Database> Database::login(const DbConfig& config, const std::string& userid,
                                          const std::string& password,
                                          const PasswordCheckBrackets& brackets) {
  if (config.backend == Backend::Postgresql) {
    return postgresBackend().open(config, userid.c_str(), password.c_str());
  }
  std::shared_ptr<SqliteDatabase> db = SqliteDatabase::open(config);
  bool verified;
  {
    BracketedCheck check(brackets);
    verified = db->verifyAccount(userid, password);
  }
  if (!verified) {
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

int Database::upgrade(const DbConfig& config) {
  if (config.backend == Backend::Postgresql) return postgresBackend().upgrade(config);
  return SqliteDatabase::upgrade(config);
}

}  // namespace zdb
