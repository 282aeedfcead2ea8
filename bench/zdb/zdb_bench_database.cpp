// Throwaway benchmark databases.
#include "bench/zdb/zdb_bench_database.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "zdb/Accounts.h"
#include "zdb/DbEnvFile.h"

namespace zdbbench {

BenchDatabase::BenchDatabase() {
  char pattern[] = "/tmp/zdbb-XXXXXX";
  // mkdtemp writes the final name into pattern, which therefore has to be a writable array.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  envFile_ = folder_ + "/bench.dbenv";
  // The temporary stream is closed at the end of this statement, so the settings are on disk
  // before readDbEnvFile reads them.
  std::ofstream(envFile_) << "backend = sqlite\npath = bench.db\n";
  zdb::DbConfig config = zdb::readDbEnvFile(envFile_);
  zdb::Database::create(config);
  store_ = zdb::Database::open(config);
  zdb::addUser(*store_, kUser, kPassword);
}

BenchDatabase::~BenchDatabase() {
  // Lets go of the database before its files are deleted.
  store_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace zdbbench
