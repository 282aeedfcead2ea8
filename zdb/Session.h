// A database session: the open database, the account's session variables, the state of its transaction and
// the statement texts it has parsed and the templates it has compiled.
#ifndef MORVANE_ZDB_SESSION_H
#define MORVANE_ZDB_SESSION_H

#include <memory>
#include <string>

#include "zdb/Database.h"
#include "zdb/ParsedTexts.h"
#include "zdb/TemplateCache.h"
#include "zdb/VariableTable.h"

namespace zdb {

class Session {
 public:
  enum class Transaction { None, ReadWrite, ReadOnly };

  Session(std::shared_ptr<Database> db, std::string user);
  // Rolls back a transaction that is still open.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs a statement text (see ZstInterpreter.h); throws Error and then has changed nothing.
  void execute(const std::string& text);

  Database& db() { return *db_; }
  const std::shared_ptr<Database>& database() const { return db_; }
  const std::string& user() const { return user_; }
  VariableTable& variables() { return variables_; }
  TemplateCache& templates() { return templates_; }
  ParsedTexts& parsedTexts() { return parsedTexts_; }
  Transaction transaction() const { return transaction_; }
  void setTransaction(Transaction transaction) { transaction_ = transaction; }

 private:
  std::shared_ptr<Database> db_;
  std::string user_;
  VariableTable variables_;
  TemplateCache templates_;
  ParsedTexts parsedTexts_;
  Transaction transaction_ = Transaction::None;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_SESSION_H
