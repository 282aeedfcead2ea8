// The tables of a Morvane database on PostgreSQL, its schema version, and the group roles through which its
// accounts get their rights.
#ifndef MORVANE_ZDB_POSTGRES_PGSCHEMA_H
#define MORVANE_ZDB_POSTGRES_PGSCHEMA_H

#include <string>

#include "zdb/postgres/PgConnection.h"

namespace zdb {

// 2: media validators. 3: the public flag of media.
constexpr int kPgSchemaVersion = 3;

// Roles are shared by every database of a server, so each database has group roles of its own, named after
// it: "mv_" + database + "_users" (every account; may connect), "_read" (may read templates and objects) and
// "_write" (may also change attributes; includes read).
struct GroupRoles {
  std::string users;
  std::string read;
  std::string write;
};

GroupRoles groupRoles(PgConnection& conn);

// Creates the tables and the group roles in an empty database, in one transaction, and records the version.
void createPgSchema(PgConnection& conn);

// Whether the database holds the tables of a Morvane database, of whatever version.
bool hasPgSchema(PgConnection& conn);

// Returns the version of the database. Throws Error(ZDB_E_OPEN) when it is not a Morvane database of a
// version this code reads; an older version only when olderTaken, for upgradePgSchema.
int checkPgSchema(PgConnection& conn, bool olderTaken);

// Brings the database up to kPgSchemaVersion in one transaction, as the administrator, and returns the
// version it had, 0 when it was current; on failure the database stays as it was.
int upgradePgSchema(PgConnection& conn);

}  // namespace zdb

#endif  // MORVANE_ZDB_POSTGRES_PGSCHEMA_H
