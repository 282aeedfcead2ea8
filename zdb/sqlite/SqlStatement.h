// A prepared SQLite statement with its bindings and result columns; finalised when it goes, or handed back
// to the connection's statement cache it came from.
#ifndef MORVANE_ZDB_SQLITE_SQLSTATEMENT_H
#define MORVANE_ZDB_SQLITE_SQLSTATEMENT_H

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zdb {

class Error;
class StatementCache;

// The error for a failed SQLite call with result rc and SQLite's message.
Error storeError(int rc, const std::string& message);

class SqlStatement {
 public:
  // Prepares sql on db; throws Error(ZDB_E_STORE) when it cannot.
  SqlStatement(sqlite3* db, const char* sql);
  // Borrows the kept statement for sql from cache, which must outlive this.
  SqlStatement(StatementCache& cache, const char* sql);
  ~SqlStatement();
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  // Parameters count from 1, as in SQLite.
  SqlStatement& bind(int index, std::string_view text);
  SqlStatement& bind(int index, int64_t number);
  SqlStatement& bindBlob(int index, std::string_view bytes);

  // Runs the statement to its next row: true when a row is there, false when it is done. Throws
  // Error(ZDB_E_STORE) on failure. A finished statement is reset so that it holds no read lock.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::string text(int column) const;
  // The column's text as SQLite keeps it, valid until the next step.
  std::string_view textView(int column) const;
  int64_t integer(int column) const;
  bool isNull(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  StatementCache* cache_ = nullptr;  // where statement_ goes back to, or null when it is this one's own
};

}  // namespace zdb

#endif  // MORVANE_ZDB_SQLITE_SQLSTATEMENT_H
