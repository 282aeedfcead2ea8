// Accounts.
#include "zdb/Accounts.h"

#include <algorithm>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Changes accounts and their rights in one pattern: arguments are checked first, before a
// transaction is opened, then a WriteTransaction covers the check that the user exists, the
// backend's change and the commit. Keeping that check inside the transaction ties it to the change
// that relies on it. A check that fails throws, so commit is not reached. Granting and revoking
// share changeRight and differ only in its last argument.
void checkUserId(const std::string& userid) {
  if (!isUserId(userid))
    throw Error(ZDB_E_ARGUMENT, "\"" + userid + "\" is no user id: " + kUserIdRule + ".");
}

void checkPassword(const std::string& password) {
  if (password.empty()) throw Error(ZDB_E_ARGUMENT, "The password must not be empty.");
}

void checkExists(Database& db, const std::string& userid) {
  if (!db.hasAccount(userid)) throw Error(ZDB_E_NOT_FOUND, "There is no user " + userid + ".");
}

// An empty list means that the backend keeps no rights, so it is refused with its own text before
// the name is compared; otherwise the second message would list no rights at all.
void checkRight(Database& db, const std::string& right) {
  std::vector<std::string> names = db.rightNames();
  if (names.empty()) {
    throw Error(ZDB_E_ARGUMENT,
                "A database on sqlite keeps no rights: every account may read and change everything.");
  }
  if (std::find(names.begin(), names.end(), right) == names.end()) {
    std::string known;
    // The separator goes before each name but the first: "a" and "b" give "a, b".
    for (const std::string& name : names) known += (known.empty() ? "" : ", ") + name;
    throw Error(ZDB_E_ARGUMENT, "\"" + right + "\" is no right; the rights are " + known + ".");
  }
}

}  // namespace

void addUser(Database& db, const std::string& userid, const std::string& password) {
  checkUserId(userid);
  checkPassword(password);
  WriteTransaction transaction(db);
  if (db.hasAccount(userid)) throw Error(ZDB_E_NAME, "The user " + userid + " already exists.");
  db.createAccount(userid, password);
  transaction.commit();
}

void setPassword(Database& db, const std::string& userid, const std::string& password) {
  checkUserId(userid);
  checkPassword(password);
  WriteTransaction transaction(db);
  checkExists(db, userid);
  db.changePassword(userid, password);
  transaction.commit();
}

void removeUser(Database& db, const std::string& userid) {
  WriteTransaction transaction(db);
  checkExists(db, userid);
  db.dropAccount(userid);
  transaction.commit();
}

namespace {

// The right is checked before the user, so when both are unknown the error is about the right.
void changeRight(Database& db, const std::string& userid, const std::string& right, bool give) {
  checkRight(db, right);
  WriteTransaction transaction(db);
  checkExists(db, userid);
  if (give) {
    db.grantRight(userid, right);
  } else {
    db.revokeRight(userid, right);
  }
  transaction.commit();
}

}  // namespace

void grantRight(Database& db, const std::string& userid, const std::string& right) {
  changeRight(db, userid, right, true);
}

void revokeRight(Database& db, const std::string& userid, const std::string& right) {
  changeRight(db, userid, right, false);
}

}  // namespace zdb
