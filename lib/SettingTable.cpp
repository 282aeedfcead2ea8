// The rows of the settings table and the lookups over it.
#include "lib/SettingTable.h"

#include <iterator>
#include <string_view>

namespace {

constexpr unsigned kLoginKinds = kindBit(EnvironmentKind::Application) | kindBit(EnvironmentKind::Default);
constexpr unsigned kNamedKinds = kindBit(EnvironmentKind::Public) | kLoginKinds;
constexpr unsigned kPublicOnly = kindBit(EnvironmentKind::Public);

constexpr Setting kTable[] = {
    {.id = SettingId::Homepage, .name = "homepage", .requiredIn = kLoginKinds},
    {.id = SettingId::Logoutpage, .name = "logoutpage"},
    {.id = SettingId::Dbname, .name = "dbname", .requiredIn = kNamedKinds},
    {.id = SettingId::Dbenvfile, .name = "dbenvfile", .requiredIn = kNamedKinds},
    {.id = SettingId::Userid, .name = "userid", .requiredIn = kPublicOnly},
    {.id = SettingId::Passwd, .name = "passwd", .requiredIn = kPublicOnly, .secret = true},
    {.id = SettingId::Acslog, .name = "acslog", .defaultText = "the event log"},
    {.id = SettingId::Errorlog, .name = "errorlog", .defaultText = "the event log"},
    {.id = SettingId::Debuglog, .name = "debuglog", .defaultText = "P/log/morvane_debug.log"},
    {.id = SettingId::Acsloglevel, .name = "acsloglevel", .type = Setting::Number, .initial = 1},
    {.id = SettingId::Errorloglevel, .name = "errorloglevel", .type = Setting::Number, .initial = 1},
    {.id = SettingId::Debugloglevel, .name = "debugloglevel", .type = Setting::Number, .initial = 0},
    {.id = SettingId::Timeout, .name = "timeout", .olderNameOf = SettingId::Idletimeout},
    {.id = SettingId::Idletimeout,
     .name = "idletimeout",
     .type = Setting::Number,
     .initial = 20,
     .unit = "minutes",
     .lowest = 0,
     .highest = 180,
     .fallback = 20},
    // Absent (-1) until set; an absent or unhonoured value gives the fallback.
    {.id = SettingId::Busytimeout,
     .name = "busytimeout",
     .type = Setting::Number,
     .initial = -1,
     .unit = "minutes",
     .lowest = 0,
     .highest = 180,
     .fallback = 2},
    // The import tool has never known this key: it is set in the server environment's file, or stored by
    // the environment editor.
    {.id = SettingId::Reloadafter,
     .name = "reloadafter",
     .type = Setting::Number,
     .imported = false,
     .initial = 1000,
     .unit = "requests"},
    // Public sessions are anybody's: one that no visitor uses must not hold its place and its database
    // session for good. Set, like reloadafter, in the server environment's file.
    {.id = SettingId::Publicidletimeout,
     .name = "publicidletimeout",
     .type = Setting::Number,
     .imported = false,
     .initial = 20,
     .unit = "minutes",
     .lowest = 0,
     .highest = 180,
     .fallback = 20},
    // A peer that sends a line without end must not grow a server without bound.
    {.id = SettingId::Maxlinelength,
     .name = "maxlinelength",
     .type = Setting::Number,
     .imported = false,
     .initial = 65536,
     .unit = "bytes",
     .lowest = 1024,
     .highest = 16777216,
     .fallback = 65536},
    // A front end sends each line the moment it is due; a silent peer must not hold a session.
    {.id = SettingId::Readtimeout,
     .name = "readtimeout",
     .type = Setting::Number,
     .imported = false,
     .initial = 30,
     .unit = "seconds",
     .lowest = 1,
     .highest = 3600,
     .fallback = 30},
    // Anyone on the machine may connect to a session's socket: a connection that has not named the session
    // within these seconds of its arrival is dropped, so that a silent one holds nothing.
    {.id = SettingId::Sessidtimeout,
     .name = "sessidtimeout",
     .type = Setting::Number,
     .imported = false,
     .initial = 2,
     .unit = "seconds",
     .lowest = 1,
     .highest = 60,
     .fallback = 2},
    // Each password check holds its memory area while it runs: a storm of logins must queue for the
    // processors instead of filling the memory. 0: as many as the machine has processors.
    {.id = SettingId::Maxpasswordchecks,
     .name = "maxpasswordchecks",
     .type = Setting::Number,
     .imported = false,
     .initial = 0,
     .unit = "password checks",
     .lowest = 0,
     .highest = 4096,
     .fallback = 0},
    // A database server that has stopped answering, or a network that drops its packets, cannot keep a
    // deadline of its own: the connection server keeps these, and a session whose database went silent
    // ends with the database's error page instead of hanging.
    {.id = SettingId::Dbconnecttimeout,
     .name = "dbconnecttimeout",
     .type = Setting::Number,
     .imported = false,
     .initial = 10,
     .unit = "seconds",
     .lowest = 1,
     .highest = 600,
     .fallback = 10},
    {.id = SettingId::Dbstatementtimeout,
     .name = "dbstatementtimeout",
     .type = Setting::Number,
     .imported = false,
     .initial = 60,
     .unit = "seconds",
     .lowest = 1,
     .highest = 3600,
     .fallback = 60},
    // Guessing passwords online: each failure past the free ones doubles the wait before the next login of
    // its client address (and of its account, from an address that has failed too) is checked, up to the
    // cap; a key is forgotten once no failure has come for the memory's time.
    {.id = SettingId::Loginfailuresfree,
     .name = "loginfailuresfree",
     .type = Setting::Number,
     .imported = false,
     .initial = 5,
     .unit = "failed logins",
     .lowest = 0,
     .highest = 1000,
     .fallback = 5},
    {.id = SettingId::Loginfaildelay,
     .name = "loginfaildelay",
     .type = Setting::Number,
     .imported = false,
     .initial = 1,
     .unit = "seconds",
     .lowest = 1,
     .highest = 3600,
     .fallback = 1},
    {.id = SettingId::Loginfaildelaymax,
     .name = "loginfaildelaymax",
     .type = Setting::Number,
     .imported = false,
     .initial = 60,
     .unit = "seconds",
     .lowest = 1,
     .highest = 86400,
     .fallback = 60},
    {.id = SettingId::Loginfailmemory,
     .name = "loginfailmemory",
     .type = Setting::Number,
     .imported = false,
     .initial = 15,
     .unit = "minutes",
     .lowest = 1,
     .highest = 1440,
     .fallback = 15},
    {.id = SettingId::Protocolversion,
     .name = "protocolversion",
     .reader = Setting::ReadByTools,
     .defaultText = "2.0"},
    {.id = SettingId::Maxconnection,
     .name = "maxconnection",
     .type = Setting::Number,
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly,
     .unit = "connection servers"},
    {.id = SettingId::Serverlog,
     .name = "serverlog",
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly,
     .defaultText = "the event log"},
    {.id = SettingId::Numberpublicsessions,
     .name = "numberpublicsessions",
     .type = Setting::Number,
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly,
     .unit = "sessions"},
    // 0, or any value up to numberpublicsessions: the pool keeps its size whatever the load.
    {.id = SettingId::Maxpublicsessions,
     .name = "maxpublicsessions",
     .type = Setting::Number,
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly,
     .unit = "sessions"},
    // A public session handed to a front end that does not use it would wait for it for good; another local
    // account can ask for sessions and never use them. Both are set in the server environment's file.
    {.id = SettingId::Publichandoutwait,
     .name = "publichandoutwait",
     .type = Setting::Number,
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly,
     .imported = false,
     .initial = 3,
     .unit = "seconds",
     .lowest = 1,
     .highest = 600,
     .fallback = 3},
    {.id = SettingId::Maxpeersessions,
     .name = "maxpeersessions",
     .type = Setting::Number,
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly,
     .imported = false,
     .initial = 2,
     .unit = "sessions",
     .lowest = 1,
     .highest = 4096,
     .fallback = 2},
    {.id = SettingId::Serverloglevel,
     .name = "serverloglevel",
     .type = Setting::Number,
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly},
    {.id = SettingId::Metricsaddress,
     .name = "metricsaddress",
     .reader = Setting::ReadByServerConfig,
     .kinds = kServerOnly},
};

constexpr bool rowsInIdOrder() {
  for (int i = 0; i < static_cast<int>(std::size(kTable)); ++i) {
    if (static_cast<int>(kTable[i].id) != i) return false;
  }
  return std::size(kTable) == kSettingCount;
}
static_assert(rowsInIdOrder(), "every setting has one row, at the place of its id");

}  // namespace

std::span<const Setting> settingTable() { return kTable; }

const Setting& setting(SettingId id) { return kTable[static_cast<int>(id)]; }

const Setting* findSetting(const char* name) {
  String wanted(name);
  for (const Setting& row : kTable) {
    if (wanted.equals(row.name, String::IgnoreCase)) return &row;
  }
  return nullptr;
}

bool isSecretSetting(const char* name) {
  const Setting* row = findSetting(name);
  return row != nullptr && meaningOf(*row).secret;
}

const Setting& meaningOf(const Setting& row) { return row.olderNameOf ? setting(*row.olderNameOf) : row; }

int honouredNumber(const Setting& row, int value) {
  return value >= row.lowest && value <= row.highest ? value : row.fallback;
}

int settingNumberOf(const String& text) {
  long number = text.toInt();
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

std::string settingDefault(const Setting& row) {
  const Setting& meaning = meaningOf(row);
  if (meaning.type == Setting::Text) return meaning.defaultText;
  return std::to_string(honouredNumber(meaning, meaning.initial));
}

const char* defaultBelowInstallation(const Setting& row) {
  // The guide and the table name the installation folder P.
  constexpr std::string_view kInstallation = "P/";
  const std::string_view text = row.defaultText;
  return text.starts_with(kInstallation) ? row.defaultText + kInstallation.size() : nullptr;
}
