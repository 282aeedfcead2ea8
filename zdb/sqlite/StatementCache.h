// The prepared statements of one SQLite connection, kept for as long as the connection, so that a session
// prepares each of its queries once instead of at every request.
#ifndef MORVANE_ZDB_SQLITE_STATEMENTCACHE_H
#define MORVANE_ZDB_SQLITE_STATEMENTCACHE_H

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zdb {

class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  // Finalises every statement; the connection must still be open.
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  sqlite3* db() const { return db_; }
  // The kept statement for sql, marked in use; when it is in use already (a query run while another of the
  // same text is still open), a fresh one that the caller finalises, with *kept false. Throws
  // Error(ZDB_E_STORE) when sql cannot be prepared.
  sqlite3_stmt* acquire(const char* sql, bool* kept);
  // Takes a kept statement back, reset and without its bindings, so that it holds no lock and no value.
  void release(sqlite3_stmt* statement);

 private:
  sqlite3* db_;
  struct Entry {
    sqlite3_stmt* statement;
    bool inUse;
  };
  // Found by the caller's text as it is, without a copy of it for every lookup.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_SQLITE_STATEMENTCACHE_H
