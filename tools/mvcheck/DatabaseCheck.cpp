// The database of an environment, opened as a login opens it.
#include "tools/mvcheck/DatabaseCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lib/EnvironmentPath.h"
#include "lib/SettingTable.h"
#include "zdbclient.h"

namespace {

// The text of the last failed zdbSesStart of this thread.
std::string startError() {
  int code = 0;
  int needed = 0;
  char text[1024] = "";
  zdbGetError(nullptr, &code, text, sizeof text, &needed);
  return text;
}

bool canOpen(const std::string& path, Findings& findings, const std::string& subject) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    findings.problem(
        subject, "the database environment file \"" + path + "\" cannot be opened: " + std::strerror(errno));
    return false;
  }
  std::fclose(file);
  return true;
}

bool hasPool(const StoredEnvironment& server) {
  const std::optional<std::string> pool = server.valueAsRead(setting(SettingId::Numberpublicsessions).name);
  return pool && std::atoi(pool->c_str()) > 0;
}

// Visitors of the pool get only the media opened to public sessions. A database whose media are all closed
// is most often one brought up from a release that had no such flag, whose pictures the public pages now
// lack: worth a note, not an error, since a site may mean to show visitors none.
void checkPublicMedia(zdbSession* session, const std::string& dbname, const StoredEnvironment& environment,
                      Findings& findings) {
  long objects = 0;
  long publicObjects = 0;
  if (zdbCountMedia(session, &objects, &publicObjects) != 0 || objects == 0 || publicObjects != 0) return;
  findings.note(environment.subject,
                "none of the " + std::to_string(objects) + " multimedia objects of the database \"" + dbname +
                    "\" is open to public sessions, so visitors get none of them (a database brought up "
                    "with \"mvdb upgrade\" starts with all closed); open those the public pages show with "
                    "\"mvdb --db DBENVFILE media public OID\"");
}

}  // namespace

void checkDatabase(const StoredEnvironment& environment, const StoredEnvironment& server,
                   Findings& findings) {
  const std::optional<std::string> dbname =
      effectiveValue(environment, server, setting(SettingId::Dbname).name);
  const std::optional<std::string> dbenvfile =
      effectiveValue(environment, server, setting(SettingId::Dbenvfile).name);
  if (!dbname || !dbenvfile || dbenvfile->empty() || dbenvfile->front() != '/') return;
  if (!canOpen(*dbenvfile, findings, environment.subject)) return;

  const std::optional<std::string> userid =
      effectiveValue(environment, server, setting(SettingId::Userid).name);
  const std::optional<std::string> passwd =
      effectiveValue(environment, server, setting(SettingId::Passwd).name);
  const bool hasAccount = userid && passwd;
  // Without an account of its own the environment's logins bring theirs; an account that no database
  // holds then still tells a database that answers from one that cannot be reached. The database client
  // reads only the part of a connection name before "::", so the dbname alone names the same database.
  zdbSession* session = nullptr;
  const int result = zdbSesStart(&session, dbname->c_str(), hasAccount ? userid->c_str() : "",
                                 hasAccount ? passwd->c_str() : "", dbenvfile->c_str());
  if (result == 0) {
    if (environment.kind == EnvironmentKind::Public && hasAccount && hasPool(server)) {
      checkPublicMedia(session, *dbname, environment, findings);
    }
    zdbSesEnd(session);
    return;
  }
  if (result == ZDB_E_ACCOUNT) {
    if (!hasAccount) return;
    const char* whose =
        environment.kind == EnvironmentKind::Public ? "the public account \"" : "the account \"";
    findings.problem(environment.subject, whose + *userid + "\" cannot log into the database \"" + *dbname +
                                              "\": " + startError());
    return;
  }
  findings.problem(environment.subject,
                   "the database \"" + *dbname + "\" cannot be reached: " + startError());
}
