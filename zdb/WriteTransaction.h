// A write transaction of the store that rolls back unless committed (see Database::begin).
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
