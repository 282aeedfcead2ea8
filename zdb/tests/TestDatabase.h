// Test support: a fresh database in a folder of its own below /tmp, with one account, and small helpers over
// the client interface.
#ifndef MORVANE_ZDB_TESTS_TESTDATABASE_H
#define MORVANE_ZDB_TESTS_TESTDATABASE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zdb/Database.h"
#include "zdbclient.h"

namespace zdbtest {

constexpr const char kUser[] = "alice";
constexpr const char kPassword[] = "wonder land";
constexpr const char kConnection[] = "shop::Zandrel/Zandrel";

// Makes the folder, the environment file "shop.dbenv" (path = shop.db) and the database with the account
// kUser/kPassword; removes the folder when it goes.
class TestDatabase {
 public:
  TestDatabase();
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& envFile() const { return envFile_; }
  const std::string& dbFile() const { return dbFile_; }
  // A connection of the store itself, for setting up content and for looking behind the interface.
  zdb::Database& store() { return *store_; }

  // Writes a file below the folder and returns its path.
  std::string writeFile(const std::string& name, const std::string& content) const;

 private:
  std::string folder_;
  std::string envFile_;
  std::string dbFile_;
  std::shared_ptr<zdb::Database> store_;
};

// A session that ends itself.
class TestSession {
 public:
  explicit TestSession(const TestDatabase& db);
  ~TestSession();
  TestSession(const TestSession&) = delete;
  TestSession& operator=(const TestSession&) = delete;
  zdbSession* get() const { return session_; }
  // Hands the session over to a caller that ends it.
  zdbSession* release() { return std::exchange(session_, nullptr); }

 private:
  zdbSession* session_ = nullptr;
};

// A value holder that frees itself.
class Holder {
 public:
  Holder() : data_(zdbAllocData()) {}
  ~Holder() { zdbFreeData(data_); }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  zdbData* get() const { return data_; }

 private:
  zdbData* data_;
};

// The error text of the session, fetched the way the connection server does: a 1-byte probe, then the full
// text.
std::string errorText(zdbSession* session, int* code = nullptr);

// Runs a statement text and returns its result.
int exec(zdbSession* session, const std::string& text);

// The Integer, Boolean or String value of a variable; an empty optional when the variable is missing or of
// another type.
struct VariableValue {
  int type = -1;
  int integer = 0;
  int boolean = 0;
  std::string text;
  bool hasText = false;
};
VariableValue variable(zdbSession* session, const std::string& name);

// The elements of a collection variable, through a scan.
std::vector<std::string> scanAll(zdbSession* session, const std::string& name);

// The bytes of a multimedia variable through zdbGetMMData, with the size of every piece.
struct MediaRead {
  std::string bytes;
  std::vector<int> pieces;
  int startResult = -1;
  int lastResult = -1;
  int stopResult = -1;
};
MediaRead readMedia(zdbSession* session, const std::string& variable);

}  // namespace zdbtest

#endif  // MORVANE_ZDB_TESTS_TESTDATABASE_H
