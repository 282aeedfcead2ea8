// An environment: the settings a connection server runs its session with (database, account, first page, logs
// and time limits), read from the registry after the server environment, which supplies installation-wide
// defaults. The keys, their defaults, units and ranges are the rows of lib/SettingTable.h; the registry
// layout is lib/EnvironmentPath.h, which Config also offers under its own names.
#ifndef MORVANE_LIB_CONFIG_H_
#define MORVANE_LIB_CONFIG_H_

#include <array>
#include <memory>

#include "lib/EnvironmentPath.h"
#include "lib/LoginFailures.h"
#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/SettingTable.h"
#include "lib/String.h"

class Config : public Object {
 public:
  // The registry key below which every environment lies.
  static constexpr const char* Root = kEnvironmentsRoot;

  // The kinds of environment, numbered as the tools number them.
  static constexpr int ServerKind = EnvironmentKind::Server;
  static constexpr int PublicKind = EnvironmentKind::Public;
  static constexpr int ApplicationKind = EnvironmentKind::Application;
  static constexpr int DefaultKind = EnvironmentKind::Default;

  // The key below Root that holds the environments of kind: "SERVERENV", "APPLICATIONENV", "DEFAULTENV", and
  // "PUBLICENV" for every other number.
  static const char* kindKey(int kind) { return environmentKindKey(kind); }
  // The full registry path of the environment name of kind: Root, the kind's key and name, joined by "\\".
  static std::unique_ptr<String> environmentPath(int kind, const char* name) {
    return ::environmentPath(kind, name);
  }
  // The kind load() reads for name: PublicKind for "public", DefaultKind for "default" (in any case),
  // ApplicationKind for every other name.
  static int kindOf(const char* name) { return environmentKindOf(name); }
  // True when path is the public environment's registry path, compared ignoring case.
  static bool isPublicPath(const String& path) { return isPublicEnvironmentPath(path); }
  // The leading number of a setting's text (0 when there is none), held to the range of an int.
  static int numberOf(const String& text) { return settingNumberOf(text); }

  // Every setting at its default (below).
  Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  ~Config() override;

  // Applies the server environment and then the environment name (null means "default"; "/" separates the
  // parts of a name, like "\\"). Throws FileNotFoundException when the environment does not exist.
  void load(const char* name);
  // Applies the server environment alone: what holds before an environment is named (the limits of a
  // login's first lines).
  void loadServerDefaults();
  // Applies settings: each text key present replaces its field, each number key present sets its field to the
  // value's leading number (0 when there is none); "timeout" goes before "idletimeout". Absent keys leave
  // their fields alone; unknown keys are ignored.
  void apply(const PropertyList<String>& settings);

  // Text settings: null when not set, which is their default.
  // The first page after login: a path on the web server, or "file://" and the path of a file to copy.
  const String* homepage() const { return text(SettingId::Homepage); }
  // The page after logout, in the same two forms.
  const String* logoutpage() const { return text(SettingId::Logoutpage); }
  // The database to open, and its database environment file.
  const String* dbname() const { return text(SettingId::Dbname); }
  const String* dbenvfile() const { return text(SettingId::Dbenvfile); }
  // The database account of sessions opened without a user login, and its password.
  const String* userid() const { return text(SettingId::Userid); }
  const String* passwd() const { return text(SettingId::Passwd); }
  // The log files; null sends access and error messages to the event log, and debug messages to
  // "log/morvane_debug.log" below the location.
  const String* acslog() const { return text(SettingId::Acslog); }
  const String* errorlog() const { return text(SettingId::Errorlog); }
  const String* debuglog() const { return text(SettingId::Debuglog); }

  // Number settings, as stored.
  // Minutes a private session may wait for its next request ("timeout", then "idletimeout"); any number.
  // Default 20. idleSeconds() gives the limit the servers honour.
  int idletimeout() const { return number(SettingId::Idletimeout); }
  // Minutes a public session may spend on one request; any number, -1 when the key is absent (the default).
  // busySeconds() gives the limit the servers honour.
  int busytimeout() const { return number(SettingId::Busytimeout); }
  // Requests a public session serves before it is replaced; 0 or less: never. Default 1000.
  int reloadafter() const { return number(SettingId::Reloadafter); }
  // Minutes a public session may wait for its next request before it is replaced; any number. Default 20.
  // publicIdleSeconds() gives the limit the servers honour.
  int publicidletimeout() const { return number(SettingId::Publicidletimeout); }
  // The most bytes a protocol line may hold; any number. Default 65536. lineLimit() gives the honoured one.
  int maxlinelength() const { return number(SettingId::Maxlinelength); }
  // Seconds a connection server waits for the next data of a client before the connection counts as
  // ended; any number. Default 30. readSeconds() gives the honoured one.
  int readtimeout() const { return number(SettingId::Readtimeout); }
  // Seconds a connection to a session's socket has to name the session ("SESS"); any number. Default 2.
  // sessionIdSeconds() gives the honoured one.
  int sessidtimeout() const { return number(SettingId::Sessidtimeout); }
  // The most password checks that run at once on the machine; any number. Default 0.
  // passwordCheckSlots() gives the honoured one.
  int maxpasswordchecks() const { return number(SettingId::Maxpasswordchecks); }
  // Seconds a connection server waits for a database server to take a connection, and for the answer to
  // one statement; any number. Defaults 10 and 60. dbConnectSeconds() and dbStatementSeconds() give the
  // honoured ones.
  int dbconnecttimeout() const { return number(SettingId::Dbconnecttimeout); }
  int dbstatementtimeout() const { return number(SettingId::Dbstatementtimeout); }
  // The slowing of failed logins: the free failures, the first delay and its cap in seconds, and the
  // minutes failures are remembered; any numbers. Defaults 5, 1, 60 and 15. loginFailurePolicy() gives the
  // honoured ones.
  int loginfailuresfree() const { return number(SettingId::Loginfailuresfree); }
  int loginfaildelay() const { return number(SettingId::Loginfaildelay); }
  int loginfaildelaymax() const { return number(SettingId::Loginfaildelaymax); }
  int loginfailmemory() const { return number(SettingId::Loginfailmemory); }
  // The highest level of access, error and debug messages written; any number, 0 switches the log off.
  // Defaults 1, 1 and 0.
  int acsloglevel() const { return number(SettingId::Acsloglevel); }
  int errorloglevel() const { return number(SettingId::Errorloglevel); }
  int debugloglevel() const { return number(SettingId::Debugloglevel); }

  // The time limits as the servers honour them, in seconds.
  // A private session's idle limit: idletimeout() × 60 when it is 0 to 180, otherwise 1200 (20 minutes).
  // 0: no limit.
  int idleSeconds() const;
  // A public session's busy limit: busytimeout() × 60 when it is 0 to 180, otherwise (and when absent) 120
  // (2 minutes). 0: no limit.
  int busySeconds() const;
  // A public session's idle limit: publicidletimeout() × 60 when it is 0 to 180, otherwise 1200. 0: no limit.
  int publicIdleSeconds() const;
  // maxlinelength() when it is 1024 to 16777216, otherwise 65536.
  int lineLimit() const;
  // readtimeout() when it is 1 to 3600, otherwise 30.
  int readSeconds() const;
  // sessidtimeout() when it is 1 to 60, otherwise 2.
  int sessionIdSeconds() const;
  // maxpasswordchecks() when it is 1 to 4096; otherwise (and for 0) the number of the machine's processors.
  int passwordCheckSlots() const;
  // dbconnecttimeout() when it is 1 to 600, otherwise 10; dbstatementtimeout() when it is 1 to 3600,
  // otherwise 60.
  int dbConnectSeconds() const;
  int dbStatementSeconds() const;
  // Each of the four above when it lies in its range (0 to 1000, 1 to 3600, 1 to 86400, 1 to 1440),
  // otherwise its default; the memory in seconds.
  LoginFailurePolicy loginFailurePolicy() const;

  // The registry path of the environment last loaded; empty before load().
  const String& registryPath() const { return registryPath_; }

  // The installation folder the program runs from, given by the program at start; null until then.
  void setLocation(const String& location);
  const String* location() const { return location_.get(); }

 private:
  const String* text(SettingId id) const { return texts_[static_cast<int>(id)].get(); }
  int number(SettingId id) const { return numbers_[static_cast<int>(id)]; }

  // One place per row of the settings table; a text row uses its text, a number row its number.
  std::array<std::unique_ptr<String>, kSettingCount> texts_;
  std::array<int, kSettingCount> numbers_;
  String registryPath_;
  std::unique_ptr<String> location_;
};

#endif  // MORVANE_LIB_CONFIG_H_
