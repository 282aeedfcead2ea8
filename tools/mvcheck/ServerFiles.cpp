// The logs the servers open, found in the environments as the servers read them, the folders of P/run and
// the databases' files.
#include "tools/mvcheck/ServerFiles.h"

#include <pwd.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>

#include "lib/EnvironmentPath.h"
#include "lib/SettingTable.h"
#include "lib/String.h"
#include "tools/mvcheck/AccountRights.h"
#include "zdbclient.h"

namespace {

// A log setting, the level that must be 1 or more for anything to be written to it, and the file the servers
// take when it is unset (empty: none, the lines go to the event log).
struct LogSetting {
  const char* name;
  const char* level;
  const char* unsetFile;
};
constexpr LogSetting kLoginLogs[] = {
    {"acslog", "acsloglevel", ""},
    {"errorlog", "errorloglevel", ""},
    {"debuglog", "debugloglevel", "log/morvane_debug.log"},
};
constexpr LogSetting kServerLog{"serverlog", "serverloglevel", ""};

// The folders below P/run that the servers make where they are missing.
constexpr const char* kRunFolders[] = {"run/session", "run/pipe", "run/pipe/MORVANE"};
// The folder of the status socket, which the dispatcher uses only when it is its own.
constexpr const char* kStatusFolder = "run/status";
// What SQLite keeps beside a database while sessions use it.
constexpr const char* kDatabaseCompanions[] = {"-wal", "-shm", "-journal"};

int levelOf(const std::optional<std::string>& value, const char* name) {
  const Setting& row = meaningOf(*findSetting(name));
  return honouredNumber(row, value ? settingNumberOf(String(value->c_str())) : row.initial);
}

std::string inLocation(const std::string& location, const std::string& path) {
  return !path.empty() && path.front() == '/' ? path : location + path;
}

class LogCheck {
 public:
  LogCheck(const std::string& location, const Account& account, Findings& findings)
      : location_(location), account_(account), findings_(findings) {}

  void check(const LogSetting& log, const std::optional<std::string>& file,
             const std::optional<std::string>& level, const std::string& whose) {
    if (levelOf(level, log.level) < 1) return;
    const std::string named = file ? *file : log.unsetFile;
    if (named.empty()) return;
    const std::string path = inLocation(location_, named);
    // A log that several environments share is named once.
    if (!checked_.insert(path).second) return;
    const std::string why = whyCannotWrite(path, account_);
    if (why.empty()) return;
    findings_.problem("log file " + path, "the " + std::string(log.name) + " of " + whose +
                                              " cannot be written or created: " + why +
                                              "; the servers fail where they would open it");
  }

 private:
  const std::string& location_;
  const Account& account_;
  Findings& findings_;
  std::set<std::string> checked_;
};

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// A folder that the servers make when it is missing and write into.
void checkFolderToUse(const std::string& path, const Account& account, Findings& findings) {
  struct stat info;
  std::string why;
  if (lstat(path.c_str(), &info) != 0) {
    why = whyCannotWrite(path, account);
  } else if (!S_ISDIR(info.st_mode)) {
    why = "it is no folder";
  } else if (!allows(info, account, kMayWrite | kMaySearch)) {
    why = "the account " + quoted(account.name) + " may not write it";
  }
  if (!why.empty())
    findings.problem("folder " + path, why + "; the servers that run as that account fail there");
}

// The name of the account uid, or the number when it has none.
std::string accountName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::optional<std::string> databaseFile(const std::string& dbenvfile) {
  char path[4096];
  int needed = 0;
  if (zdbDatabaseFile(dbenvfile.c_str(), path, sizeof path, &needed) != 0 || needed == 0 ||
      needed >= static_cast<int>(sizeof path))
    return std::nullopt;
  return std::string(path);
}

void checkDatabaseFile(const std::string& path, const Account& account, Findings& findings) {
  const std::string subject = "database file " + path;
  const std::string ending =
      "; the logins of the account " + quoted(account.name) + " cannot use the database";
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return;  // the check of the database says that it is missing
  if (!allows(info, account, kMayRead | kMayWrite)) {
    findings.problem(subject, "the account " + quoted(account.name) + " may not read and write it" + ending);
  }
  for (const char* companion : kDatabaseCompanions) {
    const std::string beside = path + companion;
    if (stat(beside.c_str(), &info) == 0 && !allows(info, account, kMayRead | kMayWrite)) {
      findings.problem(subject, "the account " + quoted(account.name) + " may not read and write " + beside +
                                    " (it belongs to " + quoted(accountName(info.st_uid)) + ")" + ending);
    }
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (stat(folder.c_str(), &info) == 0 && !allows(info, account, kMayWrite | kMaySearch)) {
    findings.problem(subject, "the account " + quoted(account.name) + " may not create files in " + folder +
                                  ", where SQLite keeps the database's -wal and -shm files" + ending);
  }
}

}  // namespace

void checkLogFiles(const std::string& location, const Account& account, const StoredEnvironment& server,
                   const std::vector<StoredEnvironment>& environments, Findings& findings) {
  LogCheck logs(location, account, findings);
  logs.check(kServerLog, server.valueAsRead(kServerLog.name), server.valueAsRead(kServerLog.level),
             server.subject);
  for (const StoredEnvironment& environment : environments) {
    if (environment.kind == EnvironmentKind::Server) continue;
    for (const LogSetting& log : kLoginLogs) {
      logs.check(log, effectiveValue(environment, server, log.name),
                 effectiveValue(environment, server, log.level), environment.subject);
    }
  }
}

void checkRunFolders(const std::string& location, const Account& account, Findings& findings) {
  const std::string status = location + kStatusFolder;
  struct stat info;
  if (lstat(status.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid != account.uid) {
    findings.problem("folder " + status,
                     "belongs to the account " + quoted(accountName(info.st_uid)) +
                         ": the dispatcher, run as " + quoted(account.name) +
                         ", refuses to start with its status socket there; give the folder to that account "
                         "(chown) or remove it");
  } else {
    checkFolderToUse(status, account, findings);
  }
  for (const char* folder : kRunFolders) checkFolderToUse(location + folder, account, findings);
}

void checkDatabaseFiles(const Account& account, const StoredEnvironment& server,
                        const std::vector<StoredEnvironment>& environments, Findings& findings) {
  std::set<std::string> checked;
  for (const StoredEnvironment& environment : environments) {
    if (environment.kind == EnvironmentKind::Server) continue;
    const std::optional<std::string> dbenvfile = effectiveValue(environment, server, "dbenvfile");
    if (!dbenvfile || dbenvfile->empty() || dbenvfile->front() != '/') continue;
    const std::optional<std::string> path = databaseFile(*dbenvfile);
    if (path && checked.insert(*path).second) checkDatabaseFile(*path, account, findings);
  }
}
