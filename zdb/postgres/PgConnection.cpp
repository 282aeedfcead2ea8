// libpq connections, prepared queries and the texts of their failures.
#include "zdb/postgres/PgConnection.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kNoAnswer[] = "The database did not answer in time.";

// Waits until the connection's socket is ready for events, or deadline; false when the deadline came first.
// A failure of poll itself counts as ready, so that libpq meets the broken socket and tells what it is.
bool waitForSocket(PGconn* conn, short events, Clock::time_point deadline) {
  for (;;) {
    long long left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd socket{PQsocket(conn), events, 0};
    int ready = poll(&socket, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
  }
}

std::string seconds(int ms) { return std::to_string((ms + 999) / 1000); }

// libpq's message up to its first line end, without "connection to server ... failed: " and "FATAL:  ".
std::string firstLine(const char* message) {
  std::string text = message ? message : "";
  size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  for (const char* lead : {"failed: ", "FATAL:  ", "ERROR:  "}) {
    size_t at = text.rfind(lead);
    if (at != std::string::npos) text = text.substr(at + std::strlen(lead));
  }
  return text;
}

bool isAccountRefusal(const std::string& message) {
  return message.find("password authentication failed") != std::string::npos ||
         message.find("no password supplied") != std::string::npos ||
         message.find("permission denied for database") != std::string::npos ||
         (message.find("role \"") != std::string::npos &&
          message.find("does not exist") != std::string::npos);
}

// PostgreSQL counts lock waits in milliseconds and takes 0 as "forever"; a wait of 0 seconds means "do not
// wait", which is as close as PostgreSQL comes.
std::string lockTimeoutOption(int busyTimeoutMs) {
  return "-c lock_timeout=" + std::to_string(busyTimeoutMs > 0 ? busyTimeoutMs : 1);
}

}  // namespace

std::string PgResult::text(int row, int column) const {
  return std::string(PQgetvalue(result_.get(), row, column),
                     static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

int64_t PgResult::integer(int row, int column) const {
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

int64_t PgResult::changed() const { return std::strtoll(PQcmdTuples(result_.get()), nullptr, 10); }

std::unique_ptr<PgConnection> PgConnection::connect(const DbConfig& config, const char* user,
                                                    const char* password, const char* dbname) {
  std::string options = lockTimeoutOption(config.busyTimeoutMs);
  // Texts are 8-bit and go in and come out as they are: no conversion between encodings.
  std::vector<const char*> keys = {"dbname", "options", "client_encoding", "fallback_application_name"};
  std::vector<const char*> values = {config.conninfo.c_str(), options.c_str(), "SQL_ASCII", "morvane"};
  if (user != nullptr) {
    // libpq takes an empty password for none and looks for one in the password file of the servers'
    // account: a login must bring its own, and never finds another.
    if (password == nullptr || *password == '\0') {
      throw Error(ZDB_E_ACCOUNT, "Login refused: unknown user or wrong password.");
    }
    keys.insert(keys.end(), {"user", "password", "passfile"});
    values.insert(values.end(), {user, password, "/dev/null"});
  }
  if (dbname != nullptr) {
    keys.push_back("dbname");
    values.push_back(dbname);
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname = 1: the first dbname is the whole conninfo; later keys override what it says.
  PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 1);
  if (conn == nullptr) throw Error(ZDB_E_OPEN, "Cannot connect to the database: out of memory.");
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(config.connectTimeoutMs);
  PostgresPollingStatusType state =
      PQstatus(conn) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
    if (!waitForSocket(conn, state == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline)) {
      PQfinish(conn);
      throw Error(ZDB_E_OPEN, "Cannot connect to the database \"" + config.conninfo +
                                  "\": no answer within " + seconds(config.connectTimeoutMs) + " seconds.");
    }
    state = PQconnectPoll(conn);
  }
  if (state == PGRES_POLLING_OK && PQsetnonblocking(conn, 1) != 0) state = PGRES_POLLING_FAILED;
  if (state != PGRES_POLLING_OK) {
    std::string message = firstLine(PQerrorMessage(conn));
    PQfinish(conn);
    if (user != nullptr && isAccountRefusal(message)) {
      throw Error(ZDB_E_ACCOUNT, "Login refused: unknown user or wrong password.");
    }
    throw Error(ZDB_E_OPEN, "Cannot connect to the database \"" + config.conninfo + "\": " + message + ".");
  }
  return std::unique_ptr<PgConnection>(new PgConnection(conn, config.statementTimeoutMs));
}

PgConnection::~PgConnection() { PQfinish(conn_); }

std::string PgConnection::describe() const {
  return std::string(PQdb(conn_)) + " on " + PQhost(conn_) + ":" + PQport(conn_);
}

void PgConnection::lose() {
  lost_ = true;
  throw Error(ZDB_E_STORE, kNoAnswer);
}

PGresult* PgConnection::awaitResult(bool sent) {
  if (!sent) return nullptr;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(statementTimeoutMs_);
  for (;;) {
    int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) return nullptr;
    // A server may answer before it has read all it was sent; its answer must be read for it to go on.
    if (!waitForSocket(conn_, POLLIN | POLLOUT, deadline)) lose();
    if (PQconsumeInput(conn_) == 0) return nullptr;
  }
  PGresult* kept = nullptr;
  for (;;) {
    while (PQisBusy(conn_) == 0) {
      PGresult* next = PQgetResult(conn_);
      if (next == nullptr) return kept;
      // The first failure is what the caller must hear of; what follows it is its consequence.
      if (kept != nullptr && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
        PQclear(next);
      } else {
        PQclear(kept);
        kept = next;
      }
    }
    if (!waitForSocket(conn_, POLLIN, deadline)) {
      PQclear(kept);
      lose();
    }
    if (PQconsumeInput(conn_) == 0) {
      PQclear(kept);
      return nullptr;
    }
  }
}

PgResult PgConnection::checked(PGresult* result, const char* what) {
  ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return PgResult(result);
  std::string message;
  std::string state;
  if (result != nullptr) {
    const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    message = primary ? primary : "";
    state = code ? code : "";
    PQclear(result);
  }
  if (message.empty()) message = firstLine(PQerrorMessage(conn_));
  // A lock that could not be had in time, a deadlock and a serialization failure all mean: another session
  // holds what this one needs.
  if (state == "55P03" || state == "40P01" || state == "40001") {
    throw Error(ZDB_E_STORE, "The database is locked by another process, and the wait for it ran out.");
  }
  if (state == "42501")
    throw Error(ZDB_E_STORE, "The database refuses this to the account: " + message + ".");
  throw Error(ZDB_E_STORE, std::string("The database failed") + what + ": " + message + ".");
}

PgResult PgConnection::query(const char* sql, std::initializer_list<PgParam> params, bool binaryResult) {
  if (lost_) throw Error(ZDB_E_STORE, kNoAnswer);
  auto known = prepared_.find(sql);
  if (known == prepared_.end()) {
    std::string name = "mv" + std::to_string(prepared_.size() + 1);
    checked(
        awaitResult(PQsendPrepare(conn_, name.c_str(), sql, static_cast<int>(params.size()), nullptr) != 0),
        " to prepare a query");
    known = prepared_.emplace(sql, name).first;
  }
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
  for (const PgParam& p : params) {
    values.push_back(p.data.data());
    lengths.push_back(static_cast<int>(p.data.size()));
    formats.push_back(p.binary ? 1 : 0);
  }
  // libpq reads text parameters up to their NUL, which a view need not have: they go as copies.
  std::vector<std::string> copies;
  copies.reserve(values.size());
  for (size_t i = 0; i < values.size(); i++) {
    if (formats[i] == 0) {
      copies.emplace_back(values[i], static_cast<size_t>(lengths[i]));
      values[i] = copies.back().c_str();
    }
  }
  return checked(awaitResult(PQsendQueryPrepared(conn_, known->second.c_str(),
                                                 static_cast<int>(values.size()), values.data(),
                                                 lengths.data(), formats.data(), binaryResult ? 1 : 0) != 0),
                 "");
}

PgResult PgConnection::run(const std::string& sql) {
  if (lost_) throw Error(ZDB_E_STORE, kNoAnswer);
  return checked(awaitResult(PQsendQuery(conn_, sql.c_str()) != 0), "");
}

void PgConnection::runQuietly(const char* sql) noexcept {
  if (lost_) return;
  try {
    PQclear(awaitResult(PQsendQuery(conn_, sql) != 0));
  } catch (const Error&) {
    // The connection is lost; what ran on it ends with it.
  }
}

std::string PgConnection::identifier(const std::string& name) const {
  char* quoted = PQescapeIdentifier(conn_, name.data(), name.size());
  if (quoted == nullptr) throw Error(ZDB_E_ARGUMENT, "\"" + name + "\" cannot be a PostgreSQL name.");
  std::string text = quoted;
  PQfreemem(quoted);
  return text;
}

std::string PgConnection::literal(const std::string& text) const {
  char* quoted = PQescapeLiteral(conn_, text.data(), text.size());
  if (quoted == nullptr) throw Error(ZDB_E_ARGUMENT, "A text cannot be quoted for PostgreSQL.");
  std::string result = quoted;
  PQfreemem(quoted);
  return result;
}

std::string PgConnection::passwordVerifier(const std::string& user, const std::string& password) const {
  char* verifier = PQencryptPasswordConn(conn_, password.c_str(), user.c_str(), "scram-sha-256");
  if (verifier == nullptr) {
    throw Error(ZDB_E_STORE, "The password cannot be prepared: " + firstLine(PQerrorMessage(conn_)) + ".");
  }
  std::string text = verifier;
  PQfreemem(verifier);
  return text;
}

}  // namespace zdb
