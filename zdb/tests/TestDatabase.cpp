// Test databases: a folder, its environment file and a database with one account.
#include "zdb/tests/TestDatabase.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "zdb/Accounts.h"
#include "zdb/DbEnvFile.h"

namespace zdbtest {

TestDatabase::TestDatabase() {
  char pattern[] = "/tmp/zdbt-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = made;
  envFile_ = writeFile("shop.dbenv", "# test database\nbackend = sqlite\npath = shop.db\n");
  dbFile_ = folder_ + "/shop.db";
  zdb::DbConfig config = zdb::readDbEnvFile(envFile_);
  zdb::Database::create(config);
  store_ = zdb::Database::open(config);
  zdb::addUser(*store_, kUser, kPassword);
}

TestDatabase::~TestDatabase() {
  store_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestDatabase::writeFile(const std::string& name, const std::string& content) const {
  std::string path = folder_ + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out << content;
  return path;
}

}  // namespace zdbtest
