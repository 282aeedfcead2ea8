// Schema of a Morvane database on PostgreSQL.
//
// The tables hold what the SQLite schema holds; texts compare bytewise (COLLATE "C"), so that lists come in
// the same order on both backends. Multimedia bytes are kept in pieces of 64 KiB, one row each and stored
// uncompressed, so that an object of any size goes in and comes out a piece at a time.
#include "zdb/postgres/PgSchema.h"

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

const char kTables[] =
    "CREATE TABLE morvane_schema(version integer NOT NULL);"
    "CREATE TABLE templates(name text COLLATE \"C\" PRIMARY KEY, public boolean NOT NULL, body text NOT NULL);"
    "CREATE TABLE objects(oid text COLLATE \"C\" PRIMARY KEY, class text COLLATE \"C\" NOT NULL,"
    " id text COLLATE \"C\" NOT NULL);"
    "CREATE INDEX objects_by_class ON objects(class, id);"
    "CREATE TABLE attributes(oid text COLLATE \"C\" NOT NULL REFERENCES objects(oid) ON DELETE CASCADE,"
    " name text COLLATE \"C\" NOT NULL, value text NOT NULL, PRIMARY KEY(oid, name));"
    "CREATE TABLE media(oid text COLLATE \"C\" PRIMARY KEY REFERENCES objects(oid) ON DELETE CASCADE,"
    " content_type text NOT NULL, size bigint NOT NULL);"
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
  std::string sql = std::string("BEGIN;") + kTables +
                    "INSERT INTO morvane_schema(version) VALUES (" + std::to_string(kPgSchemaVersion) + ");";
  // The group roles may be left from an earlier database of that name.
  for (const std::string* role : {&roles.users, &roles.read, &roles.write}) {
    if (conn.query("SELECT 1 FROM pg_roles WHERE rolname = $1", {*role}).rows() == 0) {
      sql += "CREATE ROLE " + conn.identifier(*role) + " NOLOGIN;";
    }
  }
  sql += "REVOKE ALL ON DATABASE " + database + " FROM PUBLIC;"
         "GRANT CONNECT ON DATABASE " + database + " TO " + users + ";"
         "GRANT USAGE ON SCHEMA public TO " + users + ";"
         "GRANT SELECT ON morvane_schema TO " + users + ";"
         "GRANT SELECT ON templates, objects, attributes, media, media_pieces TO " + read + ";"
         "GRANT " + read + " TO " + write + ";"
         "GRANT INSERT, UPDATE, DELETE ON attributes TO " + write + ";"
         "COMMIT;";
  try {
    conn.run(sql);
  } catch (const Error& e) {
    conn.runQuietly("ROLLBACK");
    throw Error(ZDB_E_OPEN, std::string("Cannot create the tables of the database: ") + e.what());
  }
}

bool hasPgSchema(PgConnection& conn) {
  return conn.query("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = $1", {"morvane_schema"})
             .rows() != 0;
}

void checkPgSchema(PgConnection& conn) {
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
}

}  // namespace zdb
