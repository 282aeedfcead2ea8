// Schema of a Morvane database on PostgreSQL.
//
// The tables hold what the SQLite schema holds; texts compare bytewise (COLLATE "C"), so that lists come in
// the same order on both backends. Multimedia bytes are kept in pieces of 64 KiB, one row each and stored
// uncompressed, so that an object of any size goes in and comes out a piece at a time, from any offset.
// Version 1 kept no validators of media; upgradePgSchema adds them. Version 2 had no public flag of media:
// the upgrade adds it, closed, so that nothing stored before is served to public sessions until opened.
#include "zdb/postgres/PgSchema.h"

#include "zdb/Error.h"
#include "zdb/MediaPieces.h"
#include "zdbclient.h"

namespace zdb {
namespace {

const char kTables[] =
    "CREATE TABLE morvane_schema(version integer NOT NULL);"
    "CREATE TABLE templates(name text COLLATE \"C\" PRIMARY KEY, public boolean NOT NULL, body text NOT "
    "NULL);"
    "CREATE TABLE objects(oid text COLLATE \"C\" PRIMARY KEY, class text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL);"
    "CREATE INDEX objects_by_class ON objects(class, id);"
    "CREATE TABLE attributes(oid text COLLATE \"C\" NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,"
    " name text COLLATE \"C\" NOT NULL, value text NOT NULL, PRIMARY KEY(oid, name));"
    "CREATE TABLE media(oid text COLLATE \"C\" PRIMARY KEY REFERENCES objects(oid) ON DELETE CASCADE,"
    " content_type text NOT NULL, size bigint NOT NULL, etag text, modified bigint,"
    " public boolean NOT NULL DEFAULT false);"
    "CREATE TABLE media_pieces(oid text COLLATE \"C\" NOT NULL REFERENCES media(oid) ON DELETE CASCADE,"
    " seq integer NOT NULL, bytes bytea NOT NULL, PRIMARY KEY(oid, seq));"
    "ALTER TABLE media_pieces ALTER COLUMN bytes SET STORAGE EXTERNAL;";

}  // namespace

GroupRoles groupRoles(PgConnection& conn) {
  std::string database = conn.run("SELECT current_database()").text(0, 0);
  return GroupRoles{"mv_" + database + "_users", "mv_" + database + "_read", "mv_" + database + "_write"};
}

void createPgSchema(PgConnection& conn) {
  GroupRoles roles = groupRoles(conn);
  std::string database = conn.identifier(conn.run("SELECT current_database()").text(0, 0));
  std::string users = conn.identifier(roles.users);
  std::string read = conn.identifier(roles.read);
  std::string write = conn.identifier(roles.write);
  std::string sql = std::string("BEGIN;") + kTables + "INSERT INTO morvane_schema(version) VALUES (" +
                    std::to_string(kPgSchemaVersion) + ");";
  // The group roles may be left from an earlier database of that name.
  for (const std::string* role : {&roles.users, &roles.read, &roles.write}) {
    if (conn.query("SELECT 1 FROM pg_roles WHERE rolname = $1", {*role}).rows() == 0) {
      sql += "CREATE ROLE " + conn.identifier(*role) + " NOLOGIN;";
    }
  }
  sql += "REVOKE ALL ON DATABASE " + database +
         " FROM PUBLIC;"
         "GRANT CONNECT ON DATABASE " +
         database + " TO " + users +
         ";"
         "GRANT USAGE ON SCHEMA public TO " +
         users +
         ";"
         "GRANT SELECT ON morvane_schema TO " +
         users +
         ";"
         "GRANT SELECT ON templates, objects, attributes, media, media_pieces TO " +
         read +
         ";"
         "GRANT " +
         read + " TO " + write +
         ";"
         "GRANT INSERT, UPDATE, DELETE ON attributes TO " +
         write +
         ";"
         "COMMIT;";
  try {
    conn.run(sql);
  } catch (const Error& e) {
    conn.runQuietly("ROLLBACK");
    throw Error(ZDB_E_OPEN, std::string("Cannot create the tables of the database: ") + e.what());
  }
}

bool hasPgSchema(PgConnection& conn) {
  return conn.query("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = $1",
                    {"morvane_schema"})
             .rows() != 0;
}

int checkPgSchema(PgConnection& conn, bool olderTaken) {
  if (!hasPgSchema(conn)) {
    throw Error(ZDB_E_OPEN, "The database " + conn.describe() +
                                " is not a Morvane database (make one with \"mvdb create\").");
  }
  PgResult version = conn.run("SELECT max(version) FROM morvane_schema");
  int found = version.isNull(0, 0) ? 0 : static_cast<int>(version.integer(0, 0));
  if (found > kPgSchemaVersion) {
    throw Error(ZDB_E_OPEN, "The database " + conn.describe() + " has schema version " +
                                std::to_string(found) + ", newer than this program knows (" +
                                std::to_string(kPgSchemaVersion) + ").");
  }
  if (found == 0) {
    throw Error(ZDB_E_OPEN, "The database " + conn.describe() +
                                " is not a Morvane database (make one with \"mvdb create\").");
  }
  if (found < kPgSchemaVersion && !olderTaken) {
    throw Error(ZDB_E_OPEN, "The database " + conn.describe() + " has schema version " +
                                std::to_string(found) + "; bring it up to version " +
                                std::to_string(kPgSchemaVersion) + " with \"mvdb --db DBENVFILE upgrade\".");
  }
  return found;
}

int upgradePgSchema(PgConnection& conn) {
  conn.run("BEGIN");
  try {
    // The lock keeps a second upgrade, and any session, out until this one has ended.
    conn.run("LOCK TABLE morvane_schema IN ACCESS EXCLUSIVE MODE");
    const int found = checkPgSchema(conn, true);
    if (found < 2) {
      // The bytes of objects stored before are read once for their entity tags; their modification time
      // is the time of the upgrade, the first the store can vouch for.
      conn.run("ALTER TABLE media ADD COLUMN etag text, ADD COLUMN modified bigint");
      conn.query("UPDATE media SET modified = $1", {std::to_string(storedNow())});
      PgResult objects = conn.run("SELECT oid FROM media ORDER BY oid");
      for (int row = 0; row < objects.rows(); row++) {
        const std::string oid = objects.text(row, 0);
        MediaDigest digest;
        PgResult count = conn.query("SELECT count(*) FROM media_pieces WHERE oid = $1", {oid});
        for (int64_t seq = 0, pieces = count.integer(0, 0); seq < pieces; seq++) {
          PgResult piece = conn.query("SELECT bytes FROM media_pieces WHERE oid = $1 AND seq = $2",
                                      {oid, std::to_string(seq)}, true);
          std::string bytes = piece.text(0, 0);
          digest.add(bytes.data(), bytes.size());
        }
        conn.query("UPDATE media SET etag = $1 WHERE oid = $2", {digest.etag(), oid});
      }
    }
    if (found < 3) conn.run("ALTER TABLE media ADD COLUMN public boolean NOT NULL DEFAULT false");
    if (found < kPgSchemaVersion) {
      conn.query("INSERT INTO morvane_schema(version) VALUES ($1)", {std::to_string(kPgSchemaVersion)});
    }
    conn.run("COMMIT");
    return found < kPgSchemaVersion ? found : 0;
  } catch (...) {
    conn.runQuietly("ROLLBACK");
    throw;
  }
}

}  // namespace zdb
