// A throwaway database for the object database benchmarks: a folder below /tmp with an environment file, the
// database and one account, removed when the object goes.
#ifndef MORVANE_BENCH_ZDB_ZDB_BENCH_DATABASE_H
#define MORVANE_BENCH_ZDB_ZDB_BENCH_DATABASE_H

#include <memory>
#include <string>

#include "zdb/Database.h"

namespace zdbbench {

constexpr const char kUser[] = "bench";
constexpr const char kPassword[] = "bench password";
constexpr const char kConnection[] = "bench::Zandrel/Zandrel";

class BenchDatabase {
 public:
  BenchDatabase();
  ~BenchDatabase();
  BenchDatabase(const BenchDatabase&) = delete;
  BenchDatabase& operator=(const BenchDatabase&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& envFile() const { return envFile_; }
  zdb::Database& store() { return *store_; }

 private:
  std::string folder_;
  std::string envFile_;
  std::shared_ptr<zdb::Database> store_;
};

}  // namespace zdbbench

#endif  // MORVANE_BENCH_ZDB_ZDB_BENCH_DATABASE_H
