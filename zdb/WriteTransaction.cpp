// Write transactions for the administration paths.
#include "zdb/WriteTransaction.h"

namespace zdb {

WriteTransaction::WriteTransaction(Database& db) : db_(db) { db_.begin(Database::Access::Write); }

WriteTransaction::~WriteTransaction() {
  if (open_) db_.rollback();
}

void WriteTransaction::commit() {
  db_.commit();
  open_ = false;
}

}  // namespace zdb
