// Schema of a Morvane database on SQLite.
//
// Objects live in "objects" under their reference; their text attributes in "attributes"; multimedia objects
// in "media" with their type, size and validators, their bytes in "media_pieces", one stored piece a row, so
// that a read from any offset fetches the piece that holds it and never the bytes before (one blob would
// make SQLite walk its chain of overflow pages from the start). Templates are kept apart: their names are
// free texts, not object references.
//
// Version 1 kept each object's bytes in one blob of "media" and no validators; upgradeSchema moves them.
// Versions before 3 indexed a class's objects without saying that an id is unique within its class (it is:
// the reference is made of the two), so SQLite sorted every page's objects by their attributes' names anew.
// Version 3 had no public flag of media: the upgrade adds it, closed, so that nothing stored before is
// served to public sessions until the administrator opens it.
#include "zdb/sqlite/SqliteSchema.h"

#include <algorithm>
#include <string>

#include "zdb/Error.h"
#include "zdb/MediaPieces.h"
#include "zdb/sqlite/SqlStatement.h"
#include "zdbclient.h"

namespace zdb {
namespace {

const char kBaseTables[] =
    "CREATE TABLE users(userid TEXT PRIMARY KEY, pwhash TEXT NOT NULL);"
    "CREATE TABLE templates(name TEXT PRIMARY KEY, public INTEGER NOT NULL, body TEXT NOT NULL);"
    "CREATE TABLE objects(oid TEXT PRIMARY KEY, class TEXT NOT NULL, id TEXT NOT NULL);"
    "CREATE UNIQUE INDEX objects_by_class ON objects(class, id);"
    "CREATE TABLE attributes(oid TEXT NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,"
    " name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(oid, name)) WITHOUT ROWID;";

const char kMediaTables[] =
    "CREATE TABLE media(oid TEXT PRIMARY KEY REFERENCES objects(oid) ON DELETE CASCADE,"
    " content_type TEXT NOT NULL, size INTEGER NOT NULL, etag TEXT, modified INTEGER,"
    " public INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE media_pieces(oid TEXT NOT NULL REFERENCES media(oid) ON DELETE CASCADE,"
    " seq INTEGER NOT NULL, bytes BLOB NOT NULL, PRIMARY KEY(oid, seq));";

int userVersion(sqlite3* db) {
  SqlStatement version(db, "PRAGMA user_version");
  return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

void execOrThrow(sqlite3* db, const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    throw storeError(SQLITE_ERROR, text);
  }
}

class OldBlob {
 public:
  OldBlob(sqlite3* db, int64_t rowid) {
    if (sqlite3_blob_open(db, "main", "media_v1", "data", rowid, 0, &blob_) != SQLITE_OK) {
      std::string message = sqlite3_errmsg(db);
      sqlite3_blob_close(blob_);
      blob_ = nullptr;
      throw storeError(SQLITE_ERROR, message);
    }
  }
  ~OldBlob() { sqlite3_blob_close(blob_); }
  OldBlob(const OldBlob&) = delete;
  OldBlob& operator=(const OldBlob&) = delete;
  sqlite3_blob* get() const { return blob_; }

 private:
  sqlite3_blob* blob_ = nullptr;
};

// Moves the bytes of every version 1 object into pieces, with the entity tag of its bytes and the time of
// the move as its modification time: the first time the store can vouch for.
void piecesFromBlobs(sqlite3* db) {
  execOrThrow(db, std::string("ALTER TABLE media RENAME TO media_v1;") + kMediaTables);
  SqlStatement old(db, "SELECT rowid, oid, content_type FROM media_v1 ORDER BY oid");
  const int64_t now = storedNow();
  std::string piece;
  while (old.step()) {
    const std::string oid = old.text(1);
    OldBlob blob(db, old.integer(0));
    const int64_t size = sqlite3_blob_bytes(blob.get());
    SqlStatement media(db, "INSERT INTO media(oid, content_type, size, modified) VALUES (?, ?, ?, ?)");
    media.bind(1, oid).bind(2, old.text(2)).bind(3, size).bind(4, now).run();
    MediaDigest digest;
    for (int64_t offset = 0, seq = 0; offset < size; offset += kStoredPiece, seq++) {
      piece.resize(static_cast<size_t>(std::min(kStoredPiece, size - offset)));
      int rc = sqlite3_blob_read(blob.get(), piece.data(), static_cast<int>(piece.size()),
                                 static_cast<int>(offset));
      if (rc != SQLITE_OK) throw storeError(rc, sqlite3_errmsg(db));
      digest.add(piece.data(), piece.size());
      SqlStatement store(db, "INSERT INTO media_pieces(oid, seq, bytes) VALUES (?, ?, ?)");
      store.bind(1, oid).bind(2, seq).bindBlob(3, piece).run();
    }
    SqlStatement mark(db, "UPDATE media SET etag = ? WHERE oid = ?");
    mark.bind(1, digest.etag()).bind(2, oid).run();
  }
  execOrThrow(db, "DROP TABLE media_v1");
}

std::string upgradeHint(const std::string& path, int version) {
  return "The database " + path + " has schema version " + std::to_string(version) +
         "; bring it up to version " + std::to_string(kSchemaVersion) +
         " with \"mvdb --db DBENVFILE upgrade\".";
}

}  // namespace

void createSchema(sqlite3* db) {
  char* message = nullptr;
  std::string sql = std::string("BEGIN IMMEDIATE;") + kBaseTables + kMediaTables +
                    "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";COMMIT;";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown failure";
    sqlite3_free(message);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw Error(ZDB_E_OPEN, "Cannot create the tables of the database: " + text + ".");
  }
}

int checkSchema(sqlite3* db, const std::string& path, bool olderTaken) {
  int version;
  try {
    version = userVersion(db);
  } catch (const Error& e) {
    throw Error(ZDB_E_OPEN, "Cannot read the database " + path + ": " + e.what());
  }
  if (version == 0) {
    throw Error(ZDB_E_OPEN,
                "The file " + path + " is not a Morvane database (make one with \"mvdb create\").");
  }
  if (version > kSchemaVersion) {
    throw Error(ZDB_E_OPEN, "The database " + path + " has schema version " + std::to_string(version) +
                                ", newer than this program knows (" + std::to_string(kSchemaVersion) + ").");
  }
  if (version < kSchemaVersion && !olderTaken) throw Error(ZDB_E_OPEN, upgradeHint(path, version));
  return version;
}

int upgradeSchema(sqlite3* db, const std::string& path) {
  execOrThrow(db, "BEGIN IMMEDIATE");
  try {
    const int version = checkSchema(db, path, true);
    if (version < 2) piecesFromBlobs(db);
    if (version < 3) {
      execOrThrow(db,
                  "DROP INDEX objects_by_class;CREATE UNIQUE INDEX objects_by_class ON objects(class, id)");
    }
    // The pieces' tables that piecesFromBlobs made hold the flag already.
    if (version >= 2 && version < 4) {
      execOrThrow(db, "ALTER TABLE media ADD COLUMN public INTEGER NOT NULL DEFAULT 0");
    }
    execOrThrow(db, "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";COMMIT");
    return version < kSchemaVersion ? version : 0;
  } catch (...) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace zdb
