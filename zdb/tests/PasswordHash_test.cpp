// The stored password hashes of the SQLite backend: what a new account's hash costs, and that accounts hashed
// at another cost keep their logins.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "zdb/tests/TestDatabase.h"

namespace {

// Lets a unique_ptr close the connection on each way out of a helper, also when an ASSERT returns
// early.
struct SqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Connection = std::unique_ptr<sqlite3, SqliteClose>;

// Reads and changes the users table directly in the SQLite file, beside the library, and then logs
// in through the library to see what it makes of the stored hash.
class PasswordHashTest : public ::testing::Test {
 protected:
  Connection openFile() {
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open((db_.folder() + "/shop.db").c_str(), &raw), SQLITE_OK);
    // SQLite usually hands out a handle even when opening fails, and that one must be closed too,
    // so it is wrapped in either case.
    return Connection(raw);
  }

  // Returns an empty string if there is no such user.
  std::string storedHash(const char* user) {
    Connection db = openFile();
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db.get(), "SELECT pwhash FROM users WHERE userid = ?", -1, &statement, nullptr),
        SQLITE_OK);
    // Parameters count from 1, while the result columns below count from 0.
    sqlite3_bind_text(statement, 1, user, -1, SQLITE_TRANSIENT);
    std::string hash;
    if (sqlite3_step(statement) == SQLITE_ROW) {
      hash = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // The statement goes before the connection: sqlite3_close refuses to close while a statement
    // is unfinished.
    sqlite3_finalize(statement);
    return hash;
  }

  void storeHash(const char* user, const std::string& hash) {
    Connection db = openFile();
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(
        sqlite3_prepare_v2(db.get(), "UPDATE users SET pwhash = ? WHERE userid = ?", -1, &statement, nullptr),
        SQLITE_OK);
    sqlite3_bind_text(statement, 1, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, user, -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    // An UPDATE that matches no row also ends with SQLITE_DONE, so only the count shows that the
    // hash was replaced.
    EXPECT_EQ(sqlite3_changes(db.get()), 1);
  }

  int login(const char* password) {
    zdbSession* session = nullptr;
    int result = zdbSesStart(&session, zdbtest::kConnection, zdbtest::kUser, password, db_.envFile().c_str());
    // The session stays null after a refused login, and then there is nothing to end.
    if (session != nullptr) zdbSesEnd(session);
    return result;
  }

  zdbtest::TestDatabase db_;
};

// OWASP's minimum for Argon2id: 19 MiB of memory and 2 passes.
TEST_F(PasswordHashTest, ANewAccountIsHashedWithArgon2idAtLeastAtTheMinimumCost) {
  std::string hash = storedHash(zdbtest::kUser);
  unsigned version = 0, memoryKiB = 0, passes = 0, lanes = 0;
  // The hash text carries its own settings, and sscanf must find all four. m is in KiB, so 19 MiB
  // is 19 * 1024 = 19456.
  ASSERT_EQ(
      std::sscanf(hash.c_str(), "$argon2id$v=%u$m=%u,t=%u,p=%u$", &version, &memoryKiB, &passes, &lanes), 4)
      << hash;
  EXPECT_GE(memoryKiB, 19u * 1024u);
  EXPECT_GE(passes, 2u);
  EXPECT_EQ(login(zdbtest::kPassword), 0);
  EXPECT_EQ(login("wonder lan"), ZDB_E_ACCOUNT);
}

TEST_F(PasswordHashTest, AccountsHashedAtAnotherCostKeepTheirLogins) {
  // sodium_init returns 1 when the library was initialised before, which is as good as 0; only a
  // negative result is a failure.
  ASSERT_GE(sodium_init(), 0);
  struct Cost {
    const char* name;
    unsigned long long passes;
    std::size_t memory;
    int algorithm;
  };
  const Cost costs[] = {
      {"the former interactive cost", crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
       crypto_pwhash_ALG_ARGON2ID13},
      {"Argon2i", 4, 32 * 1024 * 1024, crypto_pwhash_ALG_ARGON2I13},
      {"more passes", 3, 19 * 1024 * 1024, crypto_pwhash_ALG_ARGON2ID13},
  };
  for (const Cost& cost : costs) {
    SCOPED_TRACE(cost.name);
    char hash[crypto_pwhash_STRBYTES];
    // The length leaves out the terminating zero of the array. Algorithm, cost and salt all go
    // into the resulting string, so a login can verify it without knowing the cost beforehand.
    ASSERT_EQ(crypto_pwhash_str_alg(hash, zdbtest::kPassword, sizeof zdbtest::kPassword - 1, cost.passes,
                                    cost.memory, cost.algorithm),
              0);
    storeHash(zdbtest::kUser, hash);
    EXPECT_EQ(login(zdbtest::kPassword), 0);
    EXPECT_EQ(login("guess"), ZDB_E_ACCOUNT);
  }
}

}  // namespace
