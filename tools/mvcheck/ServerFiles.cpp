// The logs the servers open, found in the environments as the servers read them.
#include "tools/mvcheck/ServerFiles.h"

#include <optional>
#include <set>

#include "lib/EnvironmentPath.h"
#include "lib/SettingTable.h"
#include "lib/String.h"
#include "tools/mvcheck/AccountRights.h"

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
