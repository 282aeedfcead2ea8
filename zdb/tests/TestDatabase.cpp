// Test databases: a folder, its environment file and a database with one account.
#include "zdb/tests/TestDatabase.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "zdb/Accounts.h"
#include "zdb/DbEnvFile.h"
#include "zdb/PostgresModule.h"

namespace zdbtest {
namespace {

// The test programs lie deeper in the build tree than its programs do (zdb/tests/ below it, not one folder),
// so the module beside them would be looked for in zdb/lib/: they name the build tree's own before any of
// their code runs.
const bool kBuildTreesModule = [] {
  zdb::usePostgresModuleFrom(MORVANE_BUILD_DIR "/lib/libmvzdbpg.so");
  return true;
}();

}  // namespace

// Prepares a test database in a fixed order: folder, settings for the chosen backend, environment
// file, then the store itself and an account that is granted each right the store names. When the
// PostgreSQL server is unavailable the constructor returns early with store_ still null, so
// callers check unavailable() before store(). settings_ is kept so that envFileWith can repeat it
// with extra lines.
TestDatabase::TestDatabase(zdb::Backend backend) : backend_(backend) {
  char pattern[] = "/tmp/zdbt-XXXXXX";
  char* made = mkdtemp(pattern);
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = made;
  if (backend == zdb::Backend::Postgresql) {
    server_ = std::make_unique<PgServer>();
    if (!server_->unavailable().empty()) {
      unavailable_ = "PostgreSQL cannot run here: " + server_->unavailable();
      return;
    }
    settings_ = "backend = postgresql\nconninfo = " + server_->conninfo("shop") + "\n";
  } else {
    settings_ = "backend = sqlite\npath = shop.db\n";
  }
  envFile_ = writeFile("shop.dbenv", "# test database\n" + settings_);
  zdb::DbConfig config = zdb::readDbEnvFile(envFile_);
  zdb::Database::create(config);
  store_ = zdb::Database::open(config);
  zdb::addUser(*store_, kUser, kPassword);
  for (const std::string& right : store_->rightNames()) zdb::grantRight(*store_, kUser, right);
}

std::string TestDatabase::envFileWith(const std::string& name, const std::string& extra) const {
  return writeFile(name, settings_ + extra);
}

std::string backendName(const ::testing::TestParamInfo<zdb::Backend>& info) {
  return info.param == zdb::Backend::Postgresql ? "postgresql" : "sqlite";
}

TestDatabase::~TestDatabase() {
  // The connection is released while the server it may use still runs, and the folder goes last.
  // The error_code overload reports a failed removal in ignored instead of throwing out of the
  // destructor.
  store_.reset();
  server_.reset();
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
