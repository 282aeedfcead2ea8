// Loading an environment: the server environment's defaults first, then the named environment's own values,
// each applied row by row of the settings table.
#include "lib/Config.h"

#include <algorithm>
#include <thread>

#include "lib/EnvironmentFile.h"
#include "lib/Exception.h"
#include "lib/RegistryKey.h"
#include "lib/ServerConfig.h"

namespace {

// Fills one place per settings row and hands the numbers out in the units callers need. The
// constructor sets the starting numbers, then apply() overwrites the places whose keys a list
// holds; load() runs it for the server environment first, so the named environment wins. Stored
// numbers stay raw: range checks and the change to seconds happen in the getters.
constexpr int kSecondsPerMinute = 60;

int place(SettingId id) { return static_cast<int>(id); }

}  // namespace

Config::Config() {
  for (const Setting& row : settingTable()) numbers_[place(row.id)] = row.initial;
}

Config::~Config() = default;

void Config::loadServerDefaults() {
  ServerConfig server;
  try {
    server.load();
    apply(server.properties());
  } catch (const CannotOpenFileException&) {
    // The installation's defaults are optional; an unreadable file is the dispatcher's to report.
  }
}

void Config::load(const char* name) {
  loadServerDefaults();

  String environment(name == nullptr ? "default" : name);
  std::unique_ptr<String> parts = environment.replaceChar('/', '\\');
  // Stored before the key is checked, so after a FileNotFoundException registryPath() names the
  // environment that was asked for.
  registryPath_ = *environmentPath(kindOf(parts->text()), parts->text());

  RegistryKey key(registryPath_.text());
  if (!key.exists()) throw FileNotFoundException();
  SettingList settings;
  key.loadInto(settings);
  apply(settings);
}

void Config::apply(const PropertyList<String>& settings) {
  // Rows are visited in table order, whatever order the list has, so when two present keys share
  // one meaning the later row wins.
  for (const Setting& row : settingTable()) {
    if (row.reader != Setting::ReadByConfig) continue;
    const String* value = settings.get(row.name);
    if (value == nullptr) continue;
    const Setting& meaning = meaningOf(row);
    if (meaning.type == Setting::Text) {
      // Replacing the text deletes the old one, so a pointer taken earlier from a getter such as
      // dbname() ends here.
      texts_[place(meaning.id)] = std::make_unique<String>(*value);
    } else {
      numbers_[place(meaning.id)] = numberOf(*value);
    }
  }
}

int Config::idleSeconds() const {
  // The range is checked in minutes, before multiplying, so a huge stored number is replaced first
  // and cannot overflow the int.
  return honouredNumber(setting(SettingId::Idletimeout), idletimeout()) * kSecondsPerMinute;
}

int Config::busySeconds() const {
  return honouredNumber(setting(SettingId::Busytimeout), busytimeout()) * kSecondsPerMinute;
}

int Config::publicIdleSeconds() const {
  return honouredNumber(setting(SettingId::Publicidletimeout), publicidletimeout()) * kSecondsPerMinute;
}

int Config::lineLimit() const { return honouredNumber(setting(SettingId::Maxlinelength), maxlinelength()); }

int Config::readSeconds() const { return honouredNumber(setting(SettingId::Readtimeout), readtimeout()); }

int Config::sessionIdSeconds() const {
  return honouredNumber(setting(SettingId::Sessidtimeout), sessidtimeout());
}

int Config::passwordCheckSlots() const {
  int slots = honouredNumber(setting(SettingId::Maxpasswordchecks), maxpasswordchecks());
  if (slots > 0) return slots;
  // hardware_concurrency() may return 0 when the count is unknown; the floor of 1 keeps at least
  // one slot.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int Config::dbConnectSeconds() const {
  return honouredNumber(setting(SettingId::Dbconnecttimeout), dbconnecttimeout());
}

int Config::dbStatementSeconds() const {
  return honouredNumber(setting(SettingId::Dbstatementtimeout), dbstatementtimeout());
}

LoginFailurePolicy Config::loginFailurePolicy() const {
  LoginFailurePolicy policy;
  policy.freeFailures = honouredNumber(setting(SettingId::Loginfailuresfree), loginfailuresfree());
  policy.firstDelay = honouredNumber(setting(SettingId::Loginfaildelay), loginfaildelay());
  policy.maxDelay = honouredNumber(setting(SettingId::Loginfaildelaymax), loginfaildelaymax());
  // Only the memory is set in minutes, the delays already being seconds: 15 becomes 900.
  policy.memory = honouredNumber(setting(SettingId::Loginfailmemory), loginfailmemory()) * kSecondsPerMinute;
  return policy;
}

void Config::setLocation(const String& location) { location_ = std::make_unique<String>(location); }
