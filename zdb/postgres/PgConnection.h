// One libpq connection: opened with the settings of a database environment file, closed when it goes.
// Queries with parameters are prepared on their first use and reused for the life of the connection, so that
// a session parses and plans each of its statements once. Every wait on the server has a deadline that this
// process keeps (the connection's and the statement's of DbConfig): a server that has stopped answering, or a
// network that drops packets, ends the wait instead of holding the session for ever.
#ifndef MORVANE_ZDB_POSTGRES_PGCONNECTION_H
#define MORVANE_ZDB_POSTGRES_PGCONNECTION_H

#include <libpq-fe.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "zdb/DbEnvFile.h"

namespace zdb {

// The rows of one query; cleared when it goes.
class PgResult {
 public:
  explicit PgResult(PGresult* result) : result_(result) {}
  int rows() const { return PQntuples(result_.get()); }
  bool isNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  std::string text(int row, int column) const;
  int64_t integer(int row, int column) const;
  // The number of rows a command changed.
  int64_t changed() const;
  // The command's tag: "COMMIT", "ROLLBACK", ...
  std::string status() const { return PQcmdStatus(result_.get()); }

 private:
  struct Clear {
    void operator()(PGresult* result) const { PQclear(result); }
  };
  std::unique_ptr<PGresult, Clear> result_;
};

// A query parameter: text, or bytes sent as they are.
struct PgParam {
  // Implicit, so that a parameter list reads as a list of texts.
  PgParam(std::string_view text) : data(text), binary(false) {}
  PgParam(const std::string& text) : data(text), binary(false) {}
  PgParam(const char* text) : data(text), binary(false) {}
  static PgParam bytes(std::string_view data) {
    PgParam param(data);
    param.binary = true;
    return param;
  }
  std::string_view data;
  bool binary;
};

class PgConnection {
 public:
  // Connects with the conninfo of config and, when user is not null, that account; otherwise with the
  // account libpq finds itself (PGUSER, PGPASSWORD, the password file). dbname, when not null, replaces the
  // conninfo's database. Throws Error(ZDB_E_ACCOUNT) when the server refuses the account (one text for every
  // refusal, so that it does not tell which half was wrong), Error(ZDB_E_OPEN) otherwise, also when the
  // connection and its login are not done within config.connectTimeoutMs.
  static std::unique_ptr<PgConnection> connect(const DbConfig& config, const char* user, const char* password,
                                               const char* dbname = nullptr);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // "shop on 127.0.0.1:5432", for messages.
  std::string describe() const;

  // Runs a query with parameters, prepared once per connection; binaryResult gives bytea columns as bytes.
  // Throws Error(ZDB_E_STORE), also when the answer has not come within the statement's deadline: the
  // connection is then dropped, and every later query fails at once.
  PgResult query(const char* sql, std::initializer_list<PgParam> params, bool binaryResult = false);
  // Runs SQL without parameters (transaction control, definitions); throws Error(ZDB_E_STORE).
  PgResult run(const std::string& sql);
  // Runs SQL and ignores its failure; for the paths that clean up after a failure.
  void runQuietly(const char* sql) noexcept;

  bool inTransaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }
  std::string identifier(const std::string& name) const;
  std::string literal(const std::string& text) const;
  // The SCRAM verifier of a password, made here so that the password itself never reaches the server.
  std::string passwordVerifier(const std::string& user, const std::string& password) const;

 private:
  PgConnection(PGconn* conn, int statementTimeoutMs) : conn_(conn), statementTimeoutMs_(statementTimeoutMs) {}
  PgResult checked(PGresult* result, const char* what);
  // Sends what send queued (sent is its answer) and waits within the statement's deadline for every result:
  // the first failed one, or the last. Null when nothing could be sent or the connection broke; throws
  // Error(ZDB_E_STORE) when the deadline passes.
  PGresult* awaitResult(bool sent);
  [[noreturn]] void lose();

  PGconn* conn_;
  int statementTimeoutMs_;
  bool lost_ = false;
  std::unordered_map<std::string, std::string> prepared_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_POSTGRES_PGCONNECTION_H
