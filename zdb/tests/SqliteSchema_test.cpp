// The schema steps of the SQLite backend beyond the media's: a database of version 2 is refused until it is
// upgraded, and the upgrade leaves a class's objects indexed uniquely by id with every object as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "zdb/Database.h"
#include "zdb/Error.h"
#include "zdb/ObjectStore.h"
#include "zdb/tests/TestDatabase.h"
#include "zdbclient.h"

namespace {

// The text of the index on the objects' classes, as SQLite keeps it.
std::string classIndexSql(const std::string& path) {
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
  sqlite3_stmt* find = nullptr;
  sqlite3_prepare_v2(raw, "SELECT sql FROM sqlite_master WHERE name = 'objects_by_class'", -1, &find,
                     nullptr);
  std::string sql;
  if (sqlite3_step(find) == SQLITE_ROW) sql = reinterpret_cast<const char*>(sqlite3_column_text(find, 0));
  sqlite3_finalize(find);
  sqlite3_close(raw);
  return sql;
}

void execOnFile(const std::string& path, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

TEST(SqliteSchemaTest, AVersionTwoDatabaseGetsItsUniqueClassIndexThroughTheUpgrade) {
  zdbtest::TestDatabase db;
  const std::string path = db.folder() + "/shop.db";
  zdb::addObject(db.store(), "Shop::Product", "b", {{"name", "Second"}});
  zdb::addObject(db.store(), "Shop::Product", "a", {{"name", "First"}, {"price", "3"}});
  EXPECT_NE(classIndexSql(path).find("UNIQUE"), std::string::npos) << classIndexSql(path);

  // The index, the media without their public flag and the version as the previous release made them.
  execOnFile(path,
             "DROP INDEX objects_by_class;CREATE INDEX objects_by_class ON objects(class, id);"
             "ALTER TABLE media DROP COLUMN public;PRAGMA user_version = 2;");
  zdb::DbConfig config;
  config.backend = zdb::Backend::Sqlite;
  config.path = path;
  try {
    zdb::Database::open(config);
    ADD_FAILURE() << "a database of version 2 was opened";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_OPEN);
    EXPECT_NE(std::string(e.what()).find("mvdb --db DBENVFILE upgrade"), std::string::npos) << e.what();
  }
  EXPECT_EQ(zdb::Database::upgrade(config), 2);
  EXPECT_EQ(zdb::Database::upgrade(config), 0);
  EXPECT_NE(classIndexSql(path).find("UNIQUE"), std::string::npos) << classIndexSql(path);

  std::shared_ptr<zdb::Database> store = zdb::Database::open(config);
  store->begin(zdb::Database::Access::Read);
  std::vector<zdb::ObjectRecord> objects = store->loadObjects("Shop::Product");
  store->commit();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].oid, "Shop::Product::a");
  EXPECT_EQ(objects[0].attributes, (zdb::Attributes{{"name", "First"}, {"price", "3"}}));
  EXPECT_EQ(objects[1].oid, "Shop::Product::b");
}

}  // namespace
