// Test support: a fresh database in a folder of its own below /tmp, with one account, on either backend (on
// PostgreSQL in a server of its own), the fixture that runs a suite on both, and small helpers over the
// client interface.
#ifndef MORVANE_ZDB_TESTS_TESTDATABASE_H
#define MORVANE_ZDB_TESTS_TESTDATABASE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zdb/Database.h"
#include "zdb/tests/PgServer.h"
#include "zdbclient.h"

namespace zdbtest {

constexpr const char kUser[] = "alice";
constexpr const char kPassword[] = "wonder land";
constexpr const char kConnection[] = "shop::Zandrel/Zandrel";

// Makes the folder, the environment file "shop.dbenv" (on SQLite path = shop.db, on PostgreSQL the conninfo
// of the database shop of a server of its own) and the database with the account kUser/kPassword, which may
// read and write; removes the folder, and stops the server, when it goes.
class TestDatabase {
 public:
  explicit TestDatabase(zdb::Backend backend = zdb::Backend::Sqlite);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // Empty when the database is ready; otherwise why there is none (PostgreSQL cannot run here).
  const std::string& unavailable() const { return unavailable_; }
  zdb::Backend backend() const { return backend_; }
  const std::string& folder() const { return folder_; }
  const std::string& envFile() const { return envFile_; }
  // The settings of envFile() followed by extra lines, in a new environment file of that name.
  std::string envFileWith(const std::string& name, const std::string& extra) const;
  // A connection of the store itself, for setting up content and for looking behind the interface.
  zdb::Database& store() { return *store_; }
  const std::shared_ptr<zdb::Database>& sharedStore() const { return store_; }

  // Writes a file below the folder and returns its path.
  std::string writeFile(const std::string& name, const std::string& content) const;

 private:
  zdb::Backend backend_;
  std::string unavailable_;
  std::unique_ptr<PgServer> server_;
  std::string folder_;
  std::string envFile_;
  std::string settings_;
  std::shared_ptr<zdb::Database> store_;
};

// A suite that runs on both backends: derive from it, write TEST_P, and instantiate with
// ZDB_ON_BOTH_BACKENDS(Suite). A fixture's own SetUp calls BackendTest::SetUp first and returns when
// IsSkipped().
class BackendTest : public ::testing::TestWithParam<zdb::Backend> {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
  }
  bool onPostgresql() const { return db_.backend() == zdb::Backend::Postgresql; }

  TestDatabase db_{GetParam()};
};

std::string backendName(const ::testing::TestParamInfo<zdb::Backend>& info);

#define ZDB_ON_BOTH_BACKENDS(suite)                                                           \
  INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                   \
                           ::testing::Values(zdb::Backend::Sqlite, zdb::Backend::Postgresql), \
                           zdbtest::backendName)

// A session that ends itself; none when the database is unavailable.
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
