// Accounts and password hashes.
#include "zdb/Accounts.h"

#include <sodium.h>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/SqlStatement.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {
namespace {

void initSodium() {
  if (sodium_init() < 0) throw Error(ZDB_E_STORE, "The password library cannot be initialised.");
}

std::string hashPassword(const std::string& password) {
  if (password.empty()) throw Error(ZDB_E_ARGUMENT, "The password must not be empty.");
  initSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw Error(ZDB_E_STORE, "There is not enough memory to hash the password.");
  }
  return hash;
}

void checkUserId(const std::string& userid) {
  if (!isUserId(userid))
    throw Error(ZDB_E_ARGUMENT, "\"" + userid + "\" is no user id: " + kUserIdRule + ".");
}

bool userExists(Database& db, const std::string& userid) {
  SqlStatement find(db.handle(), "SELECT 1 FROM users WHERE userid = ?");
  find.bind(1, userid);
  return find.step();
}

// A hash of a random password, made once, for an unknown user to be checked against.
const std::string& decoyHash() {
  static const std::string hash = [] {
    unsigned char secret[16];
    randombytes_buf(secret, sizeof secret);
    std::string password;
    for (unsigned char c : secret) password += static_cast<char>('a' + c % 26);
    return hashPassword(password);
  }();
  return hash;
}

}  // namespace

void addUser(Database& db, const std::string& userid, const std::string& password) {
  checkUserId(userid);
  std::string hash = hashPassword(password);
  WriteTransaction transaction(db);
  if (userExists(db, userid)) throw Error(ZDB_E_NAME, "The user " + userid + " already exists.");
  SqlStatement insert(db.handle(), "INSERT INTO users(userid, pwhash) VALUES (?, ?)");
  insert.bind(1, userid).bind(2, hash).run();
  transaction.commit();
}

void setPassword(Database& db, const std::string& userid, const std::string& password) {
  checkUserId(userid);
  std::string hash = hashPassword(password);
  WriteTransaction transaction(db);
  if (!userExists(db, userid)) throw Error(ZDB_E_NOT_FOUND, "There is no user " + userid + ".");
  SqlStatement update(db.handle(), "UPDATE users SET pwhash = ? WHERE userid = ?");
  update.bind(1, hash).bind(2, userid).run();
  transaction.commit();
}

void removeUser(Database& db, const std::string& userid) {
  WriteTransaction transaction(db);
  if (!userExists(db, userid)) throw Error(ZDB_E_NOT_FOUND, "There is no user " + userid + ".");
  SqlStatement remove(db.handle(), "DELETE FROM users WHERE userid = ?");
  remove.bind(1, userid).run();
  transaction.commit();
}

bool hasUser(Database& db, const std::string& userid) { return userExists(db, userid); }

std::vector<std::string> listUsers(Database& db) {
  std::vector<std::string> users;
  SqlStatement list(db.handle(), "SELECT userid FROM users ORDER BY userid");
  while (list.step()) users.push_back(list.text(0));
  return users;
}

bool verifyAccount(Database& db, const std::string& userid, const std::string& password) {
  initSodium();
  std::string hash;
  bool known = false;
  {
    SqlStatement find(db.handle(), "SELECT pwhash FROM users WHERE userid = ?");
    find.bind(1, userid);
    if (find.step()) {
      hash = find.text(0);
      known = true;
    }
  }
  if (!known) hash = decoyHash();
  bool match = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  return known && match;
}

}  // namespace zdb
