// The database's own accounts: user ids with salted password hashes (Argon2 through libsodium), never the
// password itself.
#ifndef MORVANE_ZDB_ACCOUNTS_H
#define MORVANE_ZDB_ACCOUNTS_H

#include <string>
#include <vector>

#include "zdb/Database.h"

namespace zdb {

// Each throws Error: ZDB_E_ARGUMENT for a malformed user id or an empty password, ZDB_E_NAME when the user
// already exists (add), ZDB_E_NOT_FOUND when it does not (setPassword, remove), ZDB_E_STORE when the store
// fails.
void addUser(Database& db, const std::string& userid, const std::string& password);
void setPassword(Database& db, const std::string& userid, const std::string& password);
void removeUser(Database& db, const std::string& userid);

// Whether userid is an account.
bool hasUser(Database& db, const std::string& userid);

// The user ids in ascending order.
std::vector<std::string> listUsers(Database& db);

// True when userid is an account and password is its password. An unknown user costs as much time as a wrong
// password, so that the time of a refusal does not tell which of the two was wrong.
bool verifyAccount(Database& db, const std::string& userid, const std::string& password);

}  // namespace zdb

#endif  // MORVANE_ZDB_ACCOUNTS_H
