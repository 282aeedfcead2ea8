// Kept prepared statements of a connection.
#include "zdb/sqlite/StatementCache.h"

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Statements are looked up by their SQL text and lent to one user at a time: acquire marks a kept
// entry in use, release clears the mark. A text asked for again in between gets a separate
// statement that never enters the map.
sqlite3_stmt* prepare(sqlite3* db, const char* sql, unsigned flags) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, flags, &statement, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    throw Error(ZDB_E_STORE, "The database cannot prepare a query: " + message + ".");
  }
  return statement;
}

}  // namespace

StatementCache::~StatementCache() {
  for (auto& [sql, entry] : entries_) sqlite3_finalize(entry.statement);
}

sqlite3_stmt* StatementCache::acquire(const char* sql, bool* kept) {
  auto found = entries_.find(std::string_view(sql));
  if (found != entries_.end() && found->second.inUse) {
    *kept = false;
    return prepare(db_, sql, 0);
  }
  if (found == entries_.end()) {
    sqlite3_stmt* statement = prepare(db_, sql, SQLITE_PREPARE_PERSISTENT);
    found = entries_.emplace(sql, Entry{statement, false}).first;
  }
  found->second.inUse = true;
  *kept = true;
  return found->second.statement;
}

void StatementCache::release(sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  auto found = entries_.find(std::string_view(sqlite3_sql(statement)));
  // The pointer is compared as well as the text: a fresh statement of the same text would find the
  // kept one's entry here and must not free it for a second user.
  if (found != entries_.end() && found->second.statement == statement) found->second.inUse = false;
}

}  // namespace zdb
