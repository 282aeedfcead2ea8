// Copying a whole database into another one, of the same backend or the other: templates with their public
// flags, objects with their attributes, multimedia bytes (streamed piece by piece, so memory does not grow
// with what the objects hold) and accounts with their rights, in one transaction on the target.
#ifndef MORVANE_ZDB_DATABASECOPY_H
#define MORVANE_ZDB_DATABASECOPY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zdb/Database.h"

namespace zdb {

struct CopyOptions {
  // A target that holds anything is refused unless this is set; then what it holds is removed first (in the
  // same transaction, so a failed copy leaves it as it was).
  bool replace = false;
  // Called now and then while objects and bytes are copied: "objects 120 of 3000, 52 MiB".
  std::function<void(const std::string& progress)> progress;
};

struct CopyReport {
  int templates = 0;
  int objects = 0;
  int media = 0;
  int64_t mediaBytes = 0;
  // Accounts made without a password: each backend keeps passwords as a hash of its own kind, which the
  // other cannot take. Nobody can log in as them until the administrator sets a password.
  std::vector<std::string> accountsWithoutPassword;
  // Rights of the source that the target keeps no rights for (a database on sqlite): "USER RIGHT" each.
  std::vector<std::string> rightsLeftOut;
  // The target keeps rights and the source does not (sqlite to postgresql): every account could read and
  // change everything before, and can do nothing on the target until it is granted rights.
  bool rightsToGrant = false;
};

// Throws Error: ZDB_E_NAME when the target is not empty and options.replace is not set, and whatever the
// store of either side throws; the target is then unchanged.
CopyReport copyDatabase(Database& from, Database& to, const CopyOptions& options);

}  // namespace zdb

#endif  // MORVANE_ZDB_DATABASECOPY_H
