// Opening and creating Morvane databases.
#include "zdb/Database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "zdb/Error.h"
#include "zdb/Schema.h"
#include "zdb/SqlStatement.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Runs sql on db; throws Error(code) with the given lead text.
void execOrThrow(sqlite3* db, const char* sql, int code, const std::string& lead) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(code, lead + text + ".");
  }
}

// SQLite's own busy wait naps up to 100 ms at a time, so a session queued for the write lock behind many
// others often sleeps long past the moment the lock was freed. Naps that grow from 0.1 ms to 2 ms keep the
// wait close to the release; the sum of the naps is still held to the database's busy timeout.
int napWhileBusy(void* timeoutMs, int attempt) {
  const long limitUs = static_cast<long>(reinterpret_cast<std::intptr_t>(timeoutMs)) * 1000;
  const long napUs = attempt < 5 ? 100L << attempt : 2000L;
  const long sleptUs = attempt < 5 ? (100L << attempt) - 100 : 3100 + (attempt - 5) * 2000L;
  if (sleptUs >= limitUs) return 0;
  ::usleep(static_cast<useconds_t>(std::min(napUs, limitUs - sleptUs)));
  return 1;
}

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

}  // namespace

sqlite3* Database::connect(const DbConfig& config) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(config.path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) {
    std::string reason = raw ? sqlite3_errmsg(raw) : "out of memory";
    throw Error(ZDB_E_OPEN, "Cannot open the database " + config.path + ": " + reason + ".");
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_handler(raw, napWhileBusy,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(config.busyTimeoutMs)));
  execOrThrow(raw, "PRAGMA foreign_keys = ON", ZDB_E_OPEN, "Cannot open the database " + config.path + ": ");
  return db.release();
}

std::shared_ptr<Database> Database::open(const DbConfig& config) {
  struct stat info;
  if (stat(config.path.c_str(), &info) != 0) {
    throw Error(ZDB_E_OPEN, "Cannot open the database " + config.path + ": " + std::strerror(errno) + ".");
  }
  ConnectionPtr db(connect(config));
  checkSchema(db.get(), config.path);
  // WAL lets many sessions read while one writes; it is set at creation and stays, this only makes sure.
  SqlStatement mode(db.get(), "PRAGMA journal_mode = WAL");
  if (!mode.step() || mode.text(0) != "wal") {
    throw Error(ZDB_E_OPEN, "The database " + config.path + " cannot be switched to write-ahead logging.");
  }
  return std::shared_ptr<Database>(new Database(db.release(), config.path));
}

void Database::create(const DbConfig& config) {
  int fd = ::open(config.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) {
    if (errno == EEXIST) throw Error(ZDB_E_OPEN, "The database file " + config.path + " already exists.");
    throw Error(ZDB_E_OPEN,
                "Cannot create the database file " + config.path + ": " + std::strerror(errno) + ".");
  }
  ::close(fd);
  try {
    ConnectionPtr db(connect(config));
    execOrThrow(db.get(), "PRAGMA journal_mode = WAL", ZDB_E_OPEN,
                "Cannot switch the database " + config.path + " to write-ahead logging: ");
    createSchema(db.get());
  } catch (...) {
    ::unlink(config.path.c_str());
    ::unlink((config.path + "-wal").c_str());
    ::unlink((config.path + "-shm").c_str());
    throw;
  }
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw storeError(rc, text);
  }
}

}  // namespace zdb
