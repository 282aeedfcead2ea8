// Prepared SQLite statements.
#include "zdb/sqlite/SqlStatement.h"

#include "zdb/Error.h"
#include "zdb/sqlite/StatementCache.h"
#include "zdbclient.h"

namespace zdb {

// Carries a statement from preparation or the cache through binding and stepping to its release.
// Columns can be read only after step() has returned true, since the end of the rows or a failure
// resets the statement. Failed steps are thrown as the errors built here.
Error storeError(int rc, const std::string& message) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, SQLITE_BUSY.
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
    return Error(ZDB_E_STORE, "The database is locked by another process, and the wait for it ran out.");
  }
  return Error(ZDB_E_STORE, "The database failed: " + message + ".");
}

SqlStatement::SqlStatement(sqlite3* db, const char* sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    throw Error(ZDB_E_STORE, "The database cannot prepare a query: " + message + ".");
  }
}

SqlStatement::SqlStatement(StatementCache& cache, const char* sql) : db_(cache.db()) {
  bool kept = false;
  // A statement the cache does not keep leaves cache_ null, so the destructor finalises it.
  statement_ = cache.acquire(sql, &kept);
  if (kept) cache_ = &cache;
}

SqlStatement::~SqlStatement() {
  if (cache_ != nullptr) {
    cache_->release(statement_);
  } else {
    sqlite3_finalize(statement_);
  }
}

SqlStatement& SqlStatement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the step.
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

SqlStatement& SqlStatement::bind(int index, int64_t number) {
  sqlite3_bind_int64(statement_, index, number);
  return *this;
}

SqlStatement& SqlStatement::bindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}

bool SqlStatement::step() {
  int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  // Taken before the reset, which may change the connection's message.
  std::string message = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db_);
  sqlite3_reset(statement_);
  if (rc == SQLITE_DONE) return false;
  throw storeError(rc, message);
}

void SqlStatement::run() {
  // Rows that do come are passed over; the loop ends with the statement reset.
  while (step()) {
  }
}

std::string SqlStatement::text(int column) const { return std::string(textView(column)); }

std::string_view SqlStatement::textView(int column) const {
  // Fetched before its length, because the fetch may convert the value and the length must be that
  // of the converted text. NULL comes out as an empty view, which only isNull() tells from empty
  // text.
  const unsigned char* value = sqlite3_column_text(statement_, column);
  if (value == nullptr) return std::string_view();
  return std::string_view(reinterpret_cast<const char*>(value),
                          static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

int64_t SqlStatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool SqlStatement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

}  // namespace zdb
