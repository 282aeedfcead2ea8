// The table of environment settings: every key an environment may hold, with the kinds of environment that
// hold it, who reads it, its type, default, unit and honoured range, whether the import tool stores it, and
// where it is required. Config and ServerConfig apply the table, the import tool filters on it, and a test
// holds the administrator's guide to it, so that what a setting means is written here and nowhere else.
#ifndef MORVANE_LIB_SETTINGTABLE_H_
#define MORVANE_LIB_SETTINGTABLE_H_

#include <climits>
#include <optional>
#include <span>
#include <string>

#include "lib/EnvironmentPath.h"
#include "lib/String.h"

// Every setting, in the order of the table, which is the order they are applied in: "timeout" goes before
// "idletimeout", so that the newer name wins when an environment holds both.
enum class SettingId {
  Homepage,
  Logoutpage,
  Dbname,
  Dbenvfile,
  Userid,
  Passwd,
  Acslog,
  Errorlog,
  Debuglog,
  Acsloglevel,
  Errorloglevel,
  Debugloglevel,
  Timeout,
  Idletimeout,
  Busytimeout,
  Reloadafter,
  Publicidletimeout,
  Maxlinelength,
  Readtimeout,
  Sessidtimeout,
  Maxpasswordchecks,
  Dbconnecttimeout,
  Dbstatementtimeout,
  Loginfailuresfree,
  Loginfaildelay,
  Loginfaildelaymax,
  Loginfailmemory,
  Protocolversion,
  Maxconnection,
  Serverlog,
  Numberpublicsessions,
  Maxpublicsessions,
  Publichandoutwait,
  Maxpeersessions,
  Serverloglevel,
  Metricsaddress,
};
inline constexpr int kSettingCount = static_cast<int>(SettingId::Metricsaddress) + 1;

// A set of environment kinds (EnvironmentKind numbers), one bit each.
constexpr unsigned kindBit(int kind) { return 1u << kind; }
inline constexpr unsigned kNoKind = 0;
inline constexpr unsigned kServerOnly = kindBit(EnvironmentKind::Server);
inline constexpr unsigned kEveryKind = kindBit(EnvironmentKind::Server) | kindBit(EnvironmentKind::Public) |
                                       kindBit(EnvironmentKind::Application) |
                                       kindBit(EnvironmentKind::Default);

// One row of the table. An older name of a setting has only its own name, kinds and import flag; everything
// it means comes from the row of the newer name.
struct Setting {
  enum Type { Text, Number };
  // Who reads it: every connection server's environment (Config), the installation's own settings
  // (ServerConfig, which the dispatcher reads), or the tools alone.
  enum Reader { ReadByConfig, ReadByServerConfig, ReadByTools };

  SettingId id;
  const char* name;                        // as stored in the registry: lower case
  std::optional<SettingId> olderNameOf{};  // the setting this name also sets
  Type type = Text;
  Reader reader = ReadByConfig;
  unsigned kinds = kEveryKind;       // the kinds of environment that may hold it
  unsigned requiredIn = kNoKind;     // the kinds whose import warns when it is missing
  bool imported = true;              // whether the import tool stores it; it drops every key that is not
  bool secret = false;               // whether the tools mask it wherever they show an environment
  const char* defaultText = "none";  // a text: what an unset key gives, as the guide names it
  int initial = 0;                   // a number: its value before any environment sets it
  const char* unit = nullptr;        // a number: what it counts, when more than a plain number
  int lowest = INT_MIN;              // a number: the values honoured, lowest to highest ...
  int highest = INT_MAX;
  int fallback = 0;  // ... and the value any other gives
};

// The whole table, in SettingId order.
std::span<const Setting> settingTable();
// The row of id.
const Setting& setting(SettingId id);
// The row of name (compared ignoring case), or null when no setting has that name.
const Setting* findSetting(const char* name);
// The row that says what row means: the newer name's row for an older name, otherwise row itself.
const Setting& meaningOf(const Setting& row);

// A number setting's value as the servers honour it: value when it lies within the row's range, otherwise
// the row's fallback.
int honouredNumber(const Setting& row, int value);
// True when name is a setting whose value the tools never show (compared ignoring case).
bool isSecretSetting(const char* name);
// What the tools show in place of a secret value, as the debug log masks a password.
inline constexpr const char* kMaskedValue = "********";
// The leading number of a setting's text (0 when there is none), held to the range of an int.
int settingNumberOf(const String& text);
// The default as an administrator reads it: a text's defaultText, or the number an unset key gives.
std::string settingDefault(const Setting& row);
// A text default that is a path below the installation folder ("P/log/morvane_debug.log"), relative to that
// folder ("log/morvane_debug.log"); null for any other default.
const char* defaultBelowInstallation(const Setting& row);

#endif  // MORVANE_LIB_SETTINGTABLE_H_
