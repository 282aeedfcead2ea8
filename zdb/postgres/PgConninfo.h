// The conninfo of a database environment file: libpq's keyword form, checked before it is used.
#ifndef MORVANE_ZDB_POSTGRES_PGCONNINFO_H
#define MORVANE_ZDB_POSTGRES_PGCONNINFO_H

#include <optional>
#include <string>

namespace zdb {

// Nothing when conninfo is fit for a database environment file; otherwise what is wrong with it, as the end
// of a sentence ("libpq cannot read: ...", "names a user or password; ..."). A conninfo may not carry an
// account: sessions log in with their own, and mvdb with the administrator's.
std::optional<std::string> conninfoProblem(const std::string& conninfo);

// The database a conninfo names ("dbname"), or empty when it names none.
std::string conninfoDatabase(const std::string& conninfo);

}  // namespace zdb

#endif  // MORVANE_ZDB_POSTGRES_PGCONNINFO_H
