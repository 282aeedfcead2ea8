// The PostgreSQL backend: connections, transactions and the SQL of every stored thing.
#include "zdb/postgres/PgDatabase.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "zdb/Error.h"
#include "zdb/postgres/PgConninfo.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// A stable number for an object reference, the key of the advisory lock that guards the object inside a
// write transaction (FNV-1a: the same in every process).
int64_t lockKey(const std::string& oid) {
  // Unsigned, so that the multiplication wraps modulo 2^64; signed overflow would be undefined.
  // Gateways that share a database must compute equal keys, or their locks no longer exclude each
  // other.
  uint64_t hash = 14695981039346656037ull;
  // As unsigned char, a byte above 127 gives the same number whether or not plain char is signed.
  for (unsigned char c : oid) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // The lock's bigint is signed, so the upper half of the range turns negative: 2^64 - 1 becomes
  // -1.
  return static_cast<int64_t>(hash);
}

const char kObjectRows[] =
    "SELECT o.oid, o.class, o.id, a.name, a.value, m.content_type, m.size, m.public FROM objects o"
    " LEFT JOIN attributes a ON a.oid = o.oid LEFT JOIN media m ON m.oid = o.oid ";

std::vector<ObjectRecord> collect(const PgResult& rows) {
  std::vector<ObjectRecord> objects;
  for (int row = 0; row < rows.rows(); row++) {
    std::string oid = rows.text(row, 0);
    if (objects.empty() || objects.back().oid != oid) {
      ObjectRecord record;
      record.oid = oid;
      record.className = rows.text(row, 1);
      record.id = rows.text(row, 2);
      record.isMedia = !rows.isNull(row, 5);
      if (record.isMedia) {
        record.contentType = rows.text(row, 5);
        record.contentLength = rows.integer(row, 6);
        record.mediaIsPublic = rows.text(row, 7) == "t";
      }
      objects.push_back(std::move(record));
    }
    if (!rows.isNull(row, 3)) objects.back().attributes.emplace_back(rows.text(row, 3), rows.text(row, 4));
  }
  return objects;
}

// A session's role must be one of this database's accounts, and one that PostgreSQL's grants bind: a
// superuser passes every grant, and a role that may create roles or databases or replicate can make itself
// more. Both are refused as an unknown user is, so that a login learns nothing of the server's roles.
void checkSessionRole(PgConnection& conn, const GroupRoles& roles) {
  PgResult role = conn.query(
      "SELECT r.rolsuper OR r.rolcreaterole OR r.rolcreatedb OR r.rolreplication,"
      " EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
      "         WHERE m.member = r.oid AND g.rolname = $1)"
      " FROM pg_roles r WHERE r.rolname = session_user",
      {roles.users});
  if (role.rows() != 1 || role.text(0, 0) != "f" || role.text(0, 1) != "t") {
    throw Error(ZDB_E_ACCOUNT, kLoginRefused);
  }
}

}  // namespace

std::shared_ptr<PgDatabase> PgDatabase::open(const DbConfig& config, const char* user, const char* password) {
  std::unique_ptr<PgConnection> conn = PgConnection::connect(config, user, password);
  checkPgSchema(*conn, false);
  GroupRoles roles = groupRoles(*conn);
  if (user != nullptr) checkSessionRole(*conn, roles);
  return std::shared_ptr<PgDatabase>(new PgDatabase(std::move(conn), std::move(roles)));
}

int PgDatabase::upgrade(const DbConfig& config) {
  std::unique_ptr<PgConnection> conn = PgConnection::connect(config, nullptr, nullptr);
  return upgradePgSchema(*conn);
}

void PgDatabase::create(const DbConfig& config) {
  std::unique_ptr<PgConnection> conn;
  try {
    conn = PgConnection::connect(config, nullptr, nullptr);
  } catch (const Error& e) {
    // Only the wording of the error tells a missing database from other failures, which pass on
    // unchanged.
    if (std::string(e.what()).find("does not exist") == std::string::npos) throw;
    // The database itself is made from the server's maintenance database, with bytewise texts that go in and
    // come out as they are.
    std::string name = conninfoDatabase(config.conninfo);
    // Without a dbname there is nothing to create, so the original connection error is thrown
    // again.
    if (name.empty()) throw;
    std::unique_ptr<PgConnection> maintenance = PgConnection::connect(config, nullptr, nullptr, "postgres");
    try {
      // PostgreSQL refuses CREATE DATABASE inside a transaction, so it runs alone. template0 is
      // the template that allows an encoding and locale different from its own.
      maintenance->run("CREATE DATABASE " + maintenance->identifier(name) +
                       " TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'");
    } catch (const Error& made) {
      throw Error(ZDB_E_OPEN, "Cannot create the database " + name + ": " + made.what());
    }
    // A connection cannot change its database, so the tables need a new one, made with the
    // original conninfo.
    conn = PgConnection::connect(config, nullptr, nullptr);
  }
  if (hasPgSchema(*conn)) {
    throw Error(ZDB_E_OPEN, "The database " + conn->describe() + " holds a Morvane database already.");
  }
  createPgSchema(*conn);
}

// Transactions. PostgreSQL keeps versions of rows, so readers never wait for writers: a Read transaction sees
// the snapshot of its start, and a Write transaction takes no lock until it changes something or reads an
// object it may change (readAttribute).

void PgDatabase::begin(Access access) {
  // REPEATABLE READ gives all statements of a reader one snapshot. The plain BEGIN leaves a writer
  // at the server's default, normally READ COMMITTED, where each statement sees what others have
  // committed by then.
  conn_->run(access == Access::Read ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY" : "BEGIN");
}

// Rows are locked as they are changed or read for update.
void PgDatabase::claimWriteLock() {}

void PgDatabase::commit() {
  // A transaction that failed inside is rolled back by COMMIT, which still succeeds: that is a failure here.
  PgResult done = conn_->run("COMMIT");
  if (done.status() == "ROLLBACK") {
    throw Error(ZDB_E_STORE, "The database rolled the transaction back after an earlier failure in it.");
  }
}

void PgDatabase::rollback() noexcept { conn_->runQuietly("ROLLBACK"); }

bool PgDatabase::inTransaction() { return conn_->inTransaction(); }

// One name serves every savepoint. PostgreSQL lets a later one hide an earlier one of the same
// name until it is released, so each savepoint needs its own release or rollback.
void PgDatabase::savepoint() { conn_->run("SAVEPOINT zst"); }

void PgDatabase::releaseSavepoint() { conn_->run("RELEASE SAVEPOINT zst"); }

void PgDatabase::rollbackToSavepoint() noexcept {
  // Rolling back also revives a transaction that a failed statement has aborted, but leaves the
  // savepoint in place; hence the release, which has to come second because an aborted transaction
  // would refuse it.
  conn_->runQuietly("ROLLBACK TO SAVEPOINT zst");
  conn_->runQuietly("RELEASE SAVEPOINT zst");
}

// Templates.

void PgDatabase::storeTemplate(const TemplateRecord& record) {
  // Storing under an existing name replaces its flag and body in one statement, with no gap in
  // which the template is absent.
  conn_->query(
      "INSERT INTO templates(name, public, body) VALUES ($1, $2, $3)"
      " ON CONFLICT (name) DO UPDATE SET public = EXCLUDED.public, body = EXCLUDED.body",
      {record.name, record.isPublic ? "t" : "f", record.text});
}

std::optional<TemplateRecord> PgDatabase::findTemplate(const std::string& name) {
  PgResult found = conn_->query("SELECT public, body FROM templates WHERE name = $1", {name});
  if (found.rows() == 0) return std::nullopt;
  return TemplateRecord{name, found.text(0, 0) == "t", found.text(0, 1)};
}

// Leaves the body on the server; an unknown name gives nullopt, which differs from false for a
// template that is not public.
std::optional<bool> PgDatabase::templateIsPublic(const std::string& name) {
  PgResult found = conn_->query("SELECT public FROM templates WHERE name = $1", {name});
  if (found.rows() == 0) return std::nullopt;
  return found.text(0, 0) == "t";
}

std::vector<TemplateRecord> PgDatabase::listTemplates() {
  PgResult rows = conn_->query("SELECT name, public FROM templates ORDER BY name", {});
  std::vector<TemplateRecord> templates;
  for (int row = 0; row < rows.rows(); row++) {
    // Bodies are not fetched, so text is empty in these records; findTemplate gets it.
    templates.push_back(TemplateRecord{rows.text(row, 0), rows.text(row, 1) == "t", std::string()});
  }
  return templates;
}

bool PgDatabase::deleteTemplate(const std::string& name) {
  return conn_->query("DELETE FROM templates WHERE name = $1", {name}).changed() != 0;
}

// Objects.

std::optional<std::string> PgDatabase::objectClass(const std::string& oid) {
  PgResult found = conn_->query("SELECT class FROM objects WHERE oid = $1", {oid});
  if (found.rows() == 0) return std::nullopt;
  return found.text(0, 0);
}

bool PgDatabase::objectHasMedia(const std::string& oid) {
  // False for an object without media and for an oid that does not exist alike.
  return conn_->query("SELECT 1 FROM media WHERE oid = $1", {oid}).rows() != 0;
}

std::optional<bool> PgDatabase::mediaIsPublic(const std::string& oid) {
  PgResult found = conn_->query("SELECT public FROM media WHERE oid = $1", {oid});
  if (found.rows() == 0) return std::nullopt;
  return found.text(0, 0) == "t";
}

std::optional<ObjectRecord> PgDatabase::loadObject(const std::string& oid) {
  static const std::string sql = std::string(kObjectRows) + "WHERE o.oid = $1 ORDER BY a.name";
  std::vector<ObjectRecord> objects = collect(conn_->query(sql.c_str(), {oid}));
  if (objects.empty()) return std::nullopt;
  return std::move(objects.front());
}

std::vector<ObjectRecord> PgDatabase::loadObjects(const std::string& className) {
  // An empty class name asks for the objects of every class, ordered by oid; otherwise the order
  // is by id within the class.
  if (className.empty()) {
    static const std::string all = std::string(kObjectRows) + "ORDER BY o.oid, a.name";
    return collect(conn_->query(all.c_str(), {}));
  }
  static const std::string ofClass = std::string(kObjectRows) + "WHERE o.class = $1 ORDER BY o.id, a.name";
  return collect(conn_->query(ofClass.c_str(), {className}));
}

// The rows come over the network as a whole result anyway; a visit adds no copy to what loadObjects makes.
void PgDatabase::visitObjects(const std::string& className, ObjectVisitor& visitor) {
  for (const ObjectRecord& object : loadObjects(className)) visitObject(object, visitor);
}

std::optional<std::string> PgDatabase::readAttribute(const std::string& oid, const std::string& name,
                                                     bool lockForUpdate) {
  // An advisory lock guards the object whether or not the attribute exists yet, and needs no right beyond
  // reading.
  if (lockForUpdate && conn_->inTransaction()) {
    // The lock lasts until the transaction ends, so outside one it would be gone before the next
    // statement. It is taken before the SELECT so that, under READ COMMITTED, the value read
    // includes what the previous holder committed. Two oids with equal keys merely wait for each
    // other.
    conn_->query("SELECT pg_advisory_xact_lock($1::bigint)", {std::to_string(lockKey(oid))});
  }
  PgResult found = conn_->query("SELECT value FROM attributes WHERE oid = $1 AND name = $2", {oid, name});
  if (found.rows() == 0) return std::nullopt;
  return found.text(0, 0);
}

void PgDatabase::insertObject(const std::string& oid, const std::string& className, const std::string& id) {
  // An oid that exists already breaks the primary key and throws, which also aborts a surrounding
  // transaction.
  conn_->query("INSERT INTO objects(oid, class, id) VALUES ($1, $2, $3)", {oid, className, id});
}

void PgDatabase::writeAttribute(const std::string& oid, const std::string& name,
                                const std::optional<std::string>& value) {
  // An empty text is a value and is stored; only nullopt deletes, and deleting an attribute that
  // is not there is no failure.
  if (value) {
    conn_->query(
        "INSERT INTO attributes(oid, name, value) VALUES ($1, $2, $3)"
        " ON CONFLICT (oid, name) DO UPDATE SET value = EXCLUDED.value",
        {oid, name, *value});
  } else {
    conn_->query("DELETE FROM attributes WHERE oid = $1 AND name = $2", {oid, name});
  }
}

bool PgDatabase::deleteObject(const std::string& oid) {
  // The foreign keys cascade, so attributes, the media row and its pieces go with the object; the
  // count covers the objects row alone.
  return conn_->query("DELETE FROM objects WHERE oid = $1", {oid}).changed() != 0;
}

// Multimedia.

void PgDatabase::insertMedia(const std::string& oid, const std::string& contentType, int64_t size,
                             const PieceFiller& fill, const ValidatorsOfBytes& validators) {
  conn_->query("INSERT INTO media(oid, content_type, size) VALUES ($1, $2, $3)",
               {oid, contentType, std::to_string(size)});
  std::string piece;
  for (int64_t offset = 0, seq = 0; offset < size; offset += kStoredPiece, seq++) {
    piece.resize(static_cast<size_t>(std::min(kStoredPiece, size - offset)));
    fill(piece.data(), piece.size());
    conn_->query("INSERT INTO media_pieces(oid, seq, bytes) VALUES ($1, $2, $3)",
                 {oid, std::to_string(seq), PgParam::bytes(piece)});
  }
  MediaValidators kept = validators();
  conn_->query("UPDATE media SET etag = $1, modified = $2 WHERE oid = $3",
               {kept.etag, std::to_string(kept.modified), oid});
}

bool PgDatabase::setMediaPublic(const std::string& oid, bool isPublic) {
  PgResult marked = conn_->query("UPDATE media SET public = $1 WHERE oid = $2 RETURNING 1",
                                 {isPublic ? "true" : "false", oid});
  return marked.rows() != 0;
}

MediaCount PgDatabase::countMedia() {
  PgResult count = conn_->run("SELECT count(*), count(*) FILTER (WHERE public) FROM media");
  return MediaCount{count.integer(0, 0), count.integer(0, 1)};
}

std::unique_ptr<MediaSource> PgDatabase::openMedia(const std::string& oid) {
  PgResult found = conn_->query("SELECT size, etag, modified FROM media WHERE oid = $1", {oid});
  if (found.rows() == 0) throw Error(ZDB_E_NOT_FOUND, "The object " + oid + " holds no multimedia data.");
  MediaValidators validators;
  if (!found.isNull(0, 1)) validators = {found.text(0, 1), found.integer(0, 2)};
  PgConnection& conn = *conn_;
  return std::make_unique<MediaSource>(
      found.integer(0, 0), std::move(validators), std::make_unique<WholePieces>([&conn, oid](int64_t seq) {
        PgResult row = conn.query("SELECT bytes FROM media_pieces WHERE oid = $1 AND seq = $2",
                                  {oid, std::to_string(seq)}, true);
        return row.rows() == 1 ? row.text(0, 0) : std::string();
      }));
}

// Pieces are numbered with a 32-bit integer.
int64_t PgDatabase::mediaSizeLimit() { return kStoredPiece * std::numeric_limits<int32_t>::max(); }

// Accounts are login roles, members of the database's users role; rights are memberships of its read and
// write roles. Role names are cluster-wide: only roles that are members of this database's users role count
// as its accounts, so that mvdb never changes or drops any other role of the server.

void PgDatabase::createAccount(const std::string& userid, const std::string& password) {
  // Role commands take no query parameters, so the name and verifier are quoted into the text. IN
  // ROLE makes the role an account for hasAccount and lets it connect.
  conn_->run("CREATE ROLE " + conn_->identifier(userid) + " LOGIN PASSWORD " +
             conn_->literal(conn_->passwordVerifier(userid, password)) + " IN ROLE " +
             conn_->identifier(roles_.users));
}

// A login role without a password: password authentication never lets it in.
void PgDatabase::createLockedAccount(const std::string& userid) {
  conn_->run("CREATE ROLE " + conn_->identifier(userid) + " LOGIN IN ROLE " +
             conn_->identifier(roles_.users));
}

void PgDatabase::changePassword(const std::string& userid, const std::string& password) {
  conn_->run("ALTER ROLE " + conn_->identifier(userid) + " PASSWORD " +
             conn_->literal(conn_->passwordVerifier(userid, password)));
}

void PgDatabase::dropAccount(const std::string& userid) {
  conn_->run("DROP ROLE " + conn_->identifier(userid));
}

namespace {

// Lists direct members only. createPgSchema makes the write role a member of the read role, so it
// appears among the members of read.
const char kMembers[] =
    "SELECT u.rolname, g.rolname FROM pg_auth_members m JOIN pg_roles u ON u.oid = m.member"
    " JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname = $1 ORDER BY u.rolname COLLATE \"C\"";

}  // namespace

bool PgDatabase::hasAccount(const std::string& userid) {
  PgResult members = conn_->query(kMembers, {roles_.users});
  for (int row = 0; row < members.rows(); row++) {
    if (members.text(row, 0) == userid) return true;
  }
  return false;
}

std::vector<std::string> PgDatabase::listAccounts() {
  PgResult members = conn_->query(kMembers, {roles_.users});
  std::vector<std::string> users;
  for (int row = 0; row < members.rows(); row++) users.push_back(members.text(row, 0));
  return users;
}

std::vector<std::string> PgDatabase::rightNames() const { return {"read", "write"}; }

const std::string& PgDatabase::roleOf(const std::string& right) const {
  // Any word but "write" selects the read role, so callers must pass one of rightNames.
  return right == "write" ? roles_.write : roles_.read;
}

void PgDatabase::grantRight(const std::string& userid, const std::string& right) {
  conn_->run("GRANT " + conn_->identifier(roleOf(right)) + " TO " + conn_->identifier(userid));
}

void PgDatabase::revokeRight(const std::string& userid, const std::string& right) {
  conn_->run("REVOKE " + conn_->identifier(roleOf(right)) + " FROM " + conn_->identifier(userid));
}

std::vector<std::pair<std::string, std::vector<std::string>>> PgDatabase::listRights() {
  std::vector<std::pair<std::string, std::vector<std::string>>> rights;
  // Starting from the accounts keeps those without rights in the list, with an empty entry.
  for (std::string& user : listAccounts()) rights.emplace_back(std::move(user), std::vector<std::string>());
  for (const std::string& right : rightNames()) {
    PgResult members = conn_->query(kMembers, {roleOf(right)});
    for (int row = 0; row < members.rows(); row++) {
      for (auto& [user, held] : rights) {
        // Members that are not accounts, such as the write role inside read, match nothing and
        // drop out. An account granted only "write" is listed with just that, though it can read
        // as well.
        if (user == members.text(row, 0)) held.push_back(right);
      }
    }
  }
  return rights;
}

}  // namespace zdb
