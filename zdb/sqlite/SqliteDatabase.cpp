// The SQLite backend: opening and creating database files, and the SQL of every stored thing.
#include "zdb/sqlite/SqliteDatabase.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "zdb/Error.h"
#include "zdb/sqlite/BlobPieces.h"
#include "zdb/sqlite/SqlStatement.h"
#include "zdb/sqlite/SqliteSchema.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Runs sql on db; throws Error(code) with the given lead text.
void execOrThrow(sqlite3* db, const char* sql, int code, const std::string& lead) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw Error(code, lead + text + ".");
  }
}

// SQLite's own busy wait naps up to 100 ms at a time, so a session queued for the write lock behind many
// others often sleeps long past the moment the lock was freed. Naps that grow from 0.1 ms to 2 ms keep the
// wait close to the release; the sum of the naps is still held to the database's busy timeout.
int napWhileBusy(void* timeoutMs, int attempt) {
  const long limitUs = static_cast<long>(reinterpret_cast<std::intptr_t>(timeoutMs)) * 1000;
  const long napUs = attempt < 5 ? 100L << attempt : 2000L;
  const long sleptUs = attempt < 5 ? (100L << attempt) - 100 : 3100 + (attempt - 5) * 2000L;
  if (sleptUs >= limitUs) return 0;
  ::usleep(static_cast<useconds_t>(std::min(napUs, limitUs - sleptUs)));
  return 1;
}

struct ConnectionCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, ConnectionCloser>;

}  // namespace

sqlite3* SqliteDatabase::connect(const DbConfig& config) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(config.path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) {
    std::string reason = raw ? sqlite3_errmsg(raw) : "out of memory";
    throw Error(ZDB_E_OPEN, "Cannot open the database " + config.path + ": " + reason + ".");
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_handler(raw, napWhileBusy,
                       reinterpret_cast<void*>(static_cast<std::intptr_t>(config.busyTimeoutMs)));
  execOrThrow(raw, "PRAGMA foreign_keys = ON", ZDB_E_OPEN, "Cannot open the database " + config.path + ": ");
  return db.release();
}

std::shared_ptr<SqliteDatabase> SqliteDatabase::open(const DbConfig& config) {
  struct stat info;
  if (stat(config.path.c_str(), &info) != 0) {
    throw Error(ZDB_E_OPEN, "Cannot open the database " + config.path + ": " + std::strerror(errno) + ".");
  }
  ConnectionPtr db(connect(config));
  checkSchema(db.get(), config.path, false);
  // WAL lets many sessions read while one writes; it is set at creation and stays, this only makes sure.
  SqlStatement mode(db.get(), "PRAGMA journal_mode = WAL");
  if (!mode.step() || mode.text(0) != "wal") {
    throw Error(ZDB_E_OPEN, "The database " + config.path + " cannot be switched to write-ahead logging.");
  }
  return std::shared_ptr<SqliteDatabase>(new SqliteDatabase(db.release(), config.path));
}

int SqliteDatabase::upgrade(const DbConfig& config) {
  ConnectionPtr db(connect(config));
  return upgradeSchema(db.get(), config.path);
}

void SqliteDatabase::create(const DbConfig& config) {
  int fd = ::open(config.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) {
    if (errno == EEXIST) throw Error(ZDB_E_OPEN, "The database file " + config.path + " already exists.");
    throw Error(ZDB_E_OPEN,
                "Cannot create the database file " + config.path + ": " + std::strerror(errno) + ".");
  }
  ::close(fd);
  try {
    ConnectionPtr db(connect(config));
    execOrThrow(db.get(), "PRAGMA journal_mode = WAL", ZDB_E_OPEN,
                "Cannot switch the database " + config.path + " to write-ahead logging: ");
    createSchema(db.get());
  } catch (...) {
    ::unlink(config.path.c_str());
    ::unlink((config.path + "-wal").c_str());
    ::unlink((config.path + "-shm").c_str());
    throw;
  }
}

SqliteDatabase::~SqliteDatabase() {
  statements_.reset();
  sqlite3_close_v2(db_);
}

// A statement that every request runs, prepared once for the connection instead of parsed again each time.
void SqliteDatabase::runKept(const char* sql) { SqlStatement(*statements_, sql).run(); }

// Transactions. BEGIN IMMEDIATE takes the write lock at the start, so that what a write transaction reads
// stays true until it commits. A MayWrite transaction starts as a plain BEGIN, which in WAL mode reads
// without waiting for a writer.

void SqliteDatabase::begin(Access access) {
  templatesSeen_.clear();
  runKept(access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN");
  writeLockDeferred_ = access == Access::MayWrite;
}

// SQLite cannot wait for the write lock in a transaction that has read already (the busy handler is not
// called, and another session's commit makes the read snapshot unusable for writing), so such a transaction,
// which has written nothing, is replaced by one that takes the write lock at its start and may wait for it.
void SqliteDatabase::claimWriteLock() {
  if (!writeLockDeferred_) return;
  if (sqlite3_txn_state(db_, "main") != SQLITE_TXN_WRITE) {
    templatesSeen_.clear();
    runKept("COMMIT");
    try {
      runKept("BEGIN IMMEDIATE");
    } catch (...) {
      // Still in a transaction, as the caller expects; it has lost nothing, having changed nothing.
      sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
      throw;
    }
  }
  writeLockDeferred_ = false;
}

void SqliteDatabase::commit() {
  templatesSeen_.clear();
  runKept("COMMIT");
}

void SqliteDatabase::rollback() noexcept {
  templatesSeen_.clear();
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool SqliteDatabase::inTransaction() { return sqlite3_get_autocommit(db_) == 0; }

void SqliteDatabase::savepoint() { runKept("SAVEPOINT zst"); }

void SqliteDatabase::releaseSavepoint() { runKept("RELEASE zst"); }

void SqliteDatabase::rollbackToSavepoint() noexcept {
  templatesSeen_.clear();
  sqlite3_exec(db_, "ROLLBACK TO zst; RELEASE zst", nullptr, nullptr, nullptr);
}

// Templates.

SqliteDatabase::TemplateSeen* SqliteDatabase::templateSeen(const std::string& name) {
  if (!inTransaction()) return nullptr;
  return &templatesSeen_[name];
}

void SqliteDatabase::storeTemplate(const TemplateRecord& record) {
  templatesSeen_.clear();
  SqlStatement put(*statements_, "INSERT OR REPLACE INTO templates(name, public, body) VALUES (?, ?, ?)");
  put.bind(1, record.name).bind(2, int64_t{record.isPublic ? 1 : 0}).bind(3, record.text).run();
}

std::optional<TemplateRecord> SqliteDatabase::findTemplate(const std::string& name) {
  TemplateSeen* seen = templateSeen(name);
  if (seen != nullptr && seen->record) return seen->record;
  std::optional<TemplateRecord> found;
  {
    SqlStatement find(*statements_, "SELECT public, body FROM templates WHERE name = ?");
    find.bind(1, name);
    if (find.step()) found = TemplateRecord{name, find.integer(0) != 0, find.text(1)};
  }
  if (seen != nullptr && found) {
    seen->isPublic = found->isPublic;
    seen->record = found;
  }
  return found;
}

std::optional<bool> SqliteDatabase::templateIsPublic(const std::string& name) {
  TemplateSeen* seen = templateSeen(name);
  if (seen != nullptr && seen->isPublic) return seen->isPublic;
  if (seen != nullptr) {
    // Within a transaction the check goes before the page: one read finds both.
    std::optional<TemplateRecord> found = findTemplate(name);
    if (!found) return std::nullopt;
    return found->isPublic;
  }
  std::optional<bool> isPublic;
  {
    SqlStatement find(*statements_, "SELECT public FROM templates WHERE name = ?");
    find.bind(1, name);
    if (find.step()) isPublic = find.integer(0) != 0;
  }
  return isPublic;
}

std::vector<TemplateRecord> SqliteDatabase::listTemplates() {
  std::vector<TemplateRecord> templates;
  SqlStatement list(*statements_, "SELECT name, public FROM templates ORDER BY name");
  while (list.step()) templates.push_back(TemplateRecord{list.text(0), list.integer(1) != 0, std::string()});
  return templates;
}

bool SqliteDatabase::deleteTemplate(const std::string& name) {
  templatesSeen_.clear();
  SqlStatement remove(*statements_, "DELETE FROM templates WHERE name = ?");
  remove.bind(1, name).run();
  return sqlite3_changes(db_) != 0;
}

// Objects.

namespace {

// Reads rows of (oid, class, id, attribute name, attribute value, content type, content length, public),
// ordered by object, into records.
std::vector<ObjectRecord> collect(SqlStatement& rows) {
  std::vector<ObjectRecord> objects;
  while (rows.step()) {
    std::string oid = rows.text(0);
    if (objects.empty() || objects.back().oid != oid) {
      ObjectRecord record;
      record.oid = oid;
      record.className = rows.text(1);
      record.id = rows.text(2);
      record.isMedia = !rows.isNull(5);
      if (record.isMedia) {
        record.contentType = rows.text(5);
        record.contentLength = rows.integer(6);
        record.mediaIsPublic = rows.integer(7) != 0;
      }
      objects.push_back(std::move(record));
    }
    if (!rows.isNull(3)) objects.back().attributes.emplace_back(rows.text(3), rows.text(4));
  }
  return objects;
}

#define MV_OBJECT_ROWS                                                                            \
  "SELECT o.oid, o.class, o.id, a.name, a.value, m.content_type, m.size, m.public FROM objects o" \
  " LEFT JOIN attributes a ON a.oid = o.oid LEFT JOIN media m ON m.oid = o.oid "

// A class's objects come in the order of the unique index on (class, id), each one's attributes in that of
// their primary key: no sort.
const char kObjectRowsOfClass[] = MV_OBJECT_ROWS "WHERE o.class = ? ORDER BY o.id, a.name";
const char kObjectRowsOfOid[] = MV_OBJECT_ROWS "WHERE o.oid = ? ORDER BY a.name";
const char kEveryObjectRow[] = MV_OBJECT_ROWS "ORDER BY o.oid, a.name";
#undef MV_OBJECT_ROWS

}  // namespace

std::optional<std::string> SqliteDatabase::objectClass(const std::string& oid) {
  SqlStatement find(*statements_, "SELECT class FROM objects WHERE oid = ?");
  find.bind(1, oid);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

bool SqliteDatabase::objectHasMedia(const std::string& oid) {
  SqlStatement find(*statements_, "SELECT 1 FROM media WHERE oid = ?");
  find.bind(1, oid);
  return find.step();
}

std::optional<bool> SqliteDatabase::mediaIsPublic(const std::string& oid) {
  SqlStatement find(*statements_, "SELECT public FROM media WHERE oid = ?");
  find.bind(1, oid);
  if (!find.step()) return std::nullopt;
  return find.integer(0) != 0;
}

std::optional<ObjectRecord> SqliteDatabase::loadObject(const std::string& oid) {
  SqlStatement rows(*statements_, kObjectRowsOfOid);
  rows.bind(1, oid);
  std::vector<ObjectRecord> objects = collect(rows);
  if (objects.empty()) return std::nullopt;
  return std::move(objects.front());
}

std::vector<ObjectRecord> SqliteDatabase::loadObjects(const std::string& className) {
  if (className.empty()) {
    SqlStatement rows(*statements_, kEveryObjectRow);
    return collect(rows);
  }
  SqlStatement rows(*statements_, kObjectRowsOfClass);
  rows.bind(1, className);
  return collect(rows);
}

void SqliteDatabase::visitObjects(const std::string& className, ObjectVisitor& visitor) {
  if (className.empty()) {
    for (const ObjectRecord& object : loadObjects(className)) visitObject(object, visitor);
    return;
  }
  SqlStatement rows(*statements_, kObjectRowsOfClass);
  rows.bind(1, className);
  // The rows of one object follow each other; its first row opens it.
  std::string current;
  while (rows.step()) {
    const std::string_view oid = rows.textView(0);
    if (current != oid) {
      current.assign(oid);
      if (rows.isNull(5)) {
        visitor.object(current, nullptr, 0);
      } else {
        const std::string_view contentType = rows.textView(5);
        visitor.object(current, &contentType, rows.integer(6));
      }
    }
    if (!rows.isNull(3)) visitor.attribute(rows.textView(3), rows.textView(4));
  }
}

// A write transaction holds the database's write lock already, so reads need no lock of their own.
std::optional<std::string> SqliteDatabase::readAttribute(const std::string& oid, const std::string& name,
                                                         bool) {
  SqlStatement find(*statements_, "SELECT value FROM attributes WHERE oid = ? AND name = ?");
  find.bind(1, oid).bind(2, name);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

void SqliteDatabase::insertObject(const std::string& oid, const std::string& className,
                                  const std::string& id) {
  SqlStatement insert(*statements_, "INSERT INTO objects(oid, class, id) VALUES (?, ?, ?)");
  insert.bind(1, oid).bind(2, className).bind(3, id).run();
}

void SqliteDatabase::writeAttribute(const std::string& oid, const std::string& name,
                                    const std::optional<std::string>& value) {
  if (value) {
    SqlStatement set(*statements_, "INSERT OR REPLACE INTO attributes(oid, name, value) VALUES (?, ?, ?)");
    set.bind(1, oid).bind(2, name).bind(3, *value).run();
  } else {
    SqlStatement remove(*statements_, "DELETE FROM attributes WHERE oid = ? AND name = ?");
    remove.bind(1, oid).bind(2, name).run();
  }
}

bool SqliteDatabase::deleteObject(const std::string& oid) {
  SqlStatement remove(*statements_, "DELETE FROM objects WHERE oid = ?");
  remove.bind(1, oid).run();
  return sqlite3_changes(db_) != 0;
}

// Multimedia, in stored pieces of one row each (see SqliteSchema.cpp).

int64_t SqliteDatabase::mediaSizeLimit() {
  return kStoredPiece * static_cast<int64_t>(std::numeric_limits<int32_t>::max());
}

void SqliteDatabase::insertMedia(const std::string& oid, const std::string& contentType, int64_t size,
                                 const PieceFiller& fill, const ValidatorsOfBytes& validators) {
  SqlStatement insert(*statements_, "INSERT INTO media(oid, content_type, size) VALUES (?, ?, ?)");
  insert.bind(1, oid).bind(2, contentType).bind(3, size).run();
  std::string piece;
  for (int64_t offset = 0, seq = 0; offset < size; offset += kStoredPiece, seq++) {
    piece.resize(static_cast<size_t>(std::min(kStoredPiece, size - offset)));
    fill(piece.data(), piece.size());
    SqlStatement store(*statements_, "INSERT INTO media_pieces(oid, seq, bytes) VALUES (?, ?, ?)");
    store.bind(1, oid).bind(2, seq).bindBlob(3, piece).run();
  }
  MediaValidators kept = validators();
  SqlStatement mark(*statements_, "UPDATE media SET etag = ?, modified = ? WHERE oid = ?");
  mark.bind(1, kept.etag).bind(2, kept.modified).bind(3, oid).run();
}

bool SqliteDatabase::setMediaPublic(const std::string& oid, bool isPublic) {
  SqlStatement mark(*statements_, "UPDATE media SET public = ? WHERE oid = ?");
  mark.bind(1, int64_t{isPublic ? 1 : 0}).bind(2, oid).run();
  return sqlite3_changes(db_) != 0;
}

MediaCount SqliteDatabase::countMedia() {
  SqlStatement count(*statements_, "SELECT count(*), coalesce(sum(public), 0) FROM media");
  count.step();
  return MediaCount{count.integer(0), count.integer(1)};
}

std::unique_ptr<MediaSource> SqliteDatabase::openMedia(const std::string& oid) {
  SqlStatement find(*statements_, "SELECT size, etag, modified FROM media WHERE oid = ?");
  find.bind(1, oid);
  if (!find.step()) throw Error(ZDB_E_NOT_FOUND, "The object " + oid + " holds no multimedia data.");
  const int64_t size = find.integer(0);
  MediaValidators validators{find.text(1), find.integer(2)};
  return std::make_unique<MediaSource>(size, std::move(validators),
                                       std::make_unique<BlobPieces>(db_, *statements_, oid));
}

// Accounts: user ids with salted password hashes (Argon2 through libsodium), never the password itself.

namespace {

void initSodium() {
  if (sodium_init() < 0) throw Error(ZDB_E_STORE, "The password library cannot be initialised.");
}

// Argon2id at OWASP's minimum (19 MiB, 2 passes). A login waits for one check and a storm of logins holds one
// such area per check at once, so the cost is not raised past what the hash needs to be sound. The cost is
// part of each stored hash: accounts hashed with other costs keep verifying with theirs.
constexpr unsigned long long kHashPasses = 2;
constexpr std::size_t kHashMemory = 19 * 1024 * 1024;

std::string hashPassword(const std::string& password) {
  initSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, password.data(), password.size(), kHashPasses, kHashMemory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Error(ZDB_E_STORE, "There is not enough memory to hash the password.");
  }
  return hash;
}

// A hash of a random password, made once, for an unknown user to be checked against.
const std::string& decoyHash() {
  static const std::string hash = [] {
    unsigned char secret[16];
    randombytes_buf(secret, sizeof secret);
    std::string password;
    for (unsigned char c : secret) password += static_cast<char>('a' + c % 26);
    return hashPassword(password);
  }();
  return hash;
}

}  // namespace

void SqliteDatabase::createAccount(const std::string& userid, const std::string& password) {
  std::string hash = hashPassword(password);
  SqlStatement insert(*statements_, "INSERT INTO users(userid, pwhash) VALUES (?, ?)");
  insert.bind(1, userid).bind(2, hash).run();
}

// No hash of libsodium's starts with "!", so no password verifies against it.
constexpr char kLockedHash[] = "!locked";

void SqliteDatabase::createLockedAccount(const std::string& userid) {
  SqlStatement insert(*statements_, "INSERT INTO users(userid, pwhash) VALUES (?, ?)");
  insert.bind(1, userid).bind(2, kLockedHash).run();
}

void SqliteDatabase::changePassword(const std::string& userid, const std::string& password) {
  std::string hash = hashPassword(password);
  SqlStatement update(*statements_, "UPDATE users SET pwhash = ? WHERE userid = ?");
  update.bind(1, hash).bind(2, userid).run();
}

void SqliteDatabase::dropAccount(const std::string& userid) {
  SqlStatement remove(*statements_, "DELETE FROM users WHERE userid = ?");
  remove.bind(1, userid).run();
}

bool SqliteDatabase::hasAccount(const std::string& userid) {
  SqlStatement find(*statements_, "SELECT 1 FROM users WHERE userid = ?");
  find.bind(1, userid);
  return find.step();
}

std::vector<std::string> SqliteDatabase::listAccounts() {
  std::vector<std::string> users;
  SqlStatement list(*statements_, "SELECT userid FROM users ORDER BY userid");
  while (list.step()) users.push_back(list.text(0));
  return users;
}

// rightNames() is empty: there is no right to give or take.
void SqliteDatabase::grantRight(const std::string&, const std::string& right) {
  throw Error(ZDB_E_ARGUMENT, "\"" + right + "\" is no right of this database.");
}

void SqliteDatabase::revokeRight(const std::string& userid, const std::string& right) {
  grantRight(userid, right);
}

std::vector<std::pair<std::string, std::vector<std::string>>> SqliteDatabase::listRights() {
  std::vector<std::pair<std::string, std::vector<std::string>>> rights;
  for (std::string& user : listAccounts()) rights.emplace_back(std::move(user), std::vector<std::string>());
  return rights;
}

bool SqliteDatabase::verifyAccount(const std::string& userid, const std::string& password) {
  initSodium();
  std::string hash;
  bool known = false;
  {
    SqlStatement find(*statements_, "SELECT pwhash FROM users WHERE userid = ?");
    find.bind(1, userid);
    if (find.step()) {
      hash = find.text(0);
      known = true;
    }
  }
  // A locked account costs the same check as any other, so the time of a refusal tells nothing.
  if (!known || hash == kLockedHash) hash = decoyHash();
  bool match = crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
  return known && match;
}

}  // namespace zdb
