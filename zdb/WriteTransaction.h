// A write transaction of the store that rolls back unless committed: BEGIN IMMEDIATE takes the write lock at
// the start (waiting for other processes up to the busy timeout), so that what it reads stays true until it
// commits.
#ifndef MORVANE_ZDB_WRITETRANSACTION_H
#define MORVANE_ZDB_WRITETRANSACTION_H

#include "zdb/Database.h"

namespace zdb {

class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_WRITETRANSACTION_H
