// The entry point of the module libmvzdbpg.so: the only symbol it exports.
#include "zdb/PostgresModule.h"
#include "zdb/postgres/PgConninfo.h"
#include "zdb/postgres/PgDatabase.h"

namespace zdb {
namespace {

std::shared_ptr<Database> open(const DbConfig& config, const char* user, const char* password) {
  return PgDatabase::open(config, user, password);
}

const PostgresBackend kBackend = {open, PgDatabase::create, PgDatabase::upgrade, conninfoProblem};

}  // namespace

__attribute__((visibility("default"))) const PostgresBackend* mvzdb_postgres_backend_3() { return &kBackend; }

}  // namespace zdb
