// The database's accounts: the checks every change of an account makes. Where the accounts live and how a
// password is kept is the backend's (salted hashes on SQLite, login roles on PostgreSQL); never the password
// itself.
#ifndef MORVANE_ZDB_ACCOUNTS_H
#define MORVANE_ZDB_ACCOUNTS_H

#include <string>

#include "zdb/Database.h"

namespace zdb {

// Each throws Error: ZDB_E_ARGUMENT for a malformed user id or an empty password, ZDB_E_NAME when the user
// already exists (add), ZDB_E_NOT_FOUND when it does not (setPassword, remove, grant, revoke), ZDB_E_STORE
// when the store fails.
void addUser(Database& db, const std::string& userid, const std::string& password);
void setPassword(Database& db, const std::string& userid, const std::string& password);
void removeUser(Database& db, const std::string& userid);
// right: one of db.rightNames(); ZDB_E_ARGUMENT for any other.
void grantRight(Database& db, const std::string& userid, const std::string& right);
void revokeRight(Database& db, const std::string& userid, const std::string& right);

}  // namespace zdb

#endif  // MORVANE_ZDB_ACCOUNTS_H
