// Reading the server environment from its file or, without one, from the registry.
#include "lib/ServerConfig.h"

#include <algorithm>
#include <cerrno>

#include "lib/EnvironmentPath.h"
#include "lib/Exception.h"
#include "lib/RegistryKey.h"
#include "lib/SettingTable.h"
#include "lib/System.h"

ServerConfig::ServerConfig() = default;

ServerConfig::~ServerConfig() = default;

// A null name means FileName, and a relative one is looked up in lib/ below the installation
// folder.
void ServerConfig::load(const char* name) {
  if (name == nullptr) name = FileName;
  String path;
  if (System::isAbsolutePath(name)) {
    path.append(name);
  } else {
    path.append(*System::location()).append("lib/").append(name);
  }

  EnvironmentFile file;
  if (!file.open(path.text())) {
    // Only a missing file leads to the registry. One that exists but cannot be opened, for want of
    // permission say, throws instead of being silently replaced by other settings. The test needs
    // errno as open left it, so no call may come between them.
    if (errno != ENOENT) throw CannotOpenFileException();
    std::unique_ptr<String> key = environmentPath(EnvironmentKind::Server, "server");
    SettingList fromRegistry;
    RegistryKey(key->text()).loadInto(fromRegistry);
    auto names = fromRegistry.keys();
    for (names->first(); const char* entry = names->current(); names->next()) {
      // Stores a copy, because fromRegistry ends with this block.
      settings_.put(entry, std::make_unique<String>(*fromRegistry.get(entry)));
    }
    return;
  }
  // A folder of that name opens but cannot be read: that is a file that cannot be read, not a missing one.
  file.readInto(settings_);
  if (file.failed()) throw CannotOpenFileException();
}

const String* ServerConfig::get(const char* name) const { return settings_.get(name); }

const String* ServerConfig::get(const String& name) const { return settings_.get(name.text()); }

// The table's initial value stands in only for a setting that is absent; one that is present goes
// through settingNumberOf, whatever its text.
int ServerConfig::number(SettingId id) const {
  const Setting& row = setting(id);
  const String* value = get(row.name);
  return value == nullptr ? row.initial : settingNumberOf(*value);
}

int ServerConfig::maxconnection() const { return number(SettingId::Maxconnection); }

int ServerConfig::serverloglevel() const { return number(SettingId::Serverloglevel); }

int ServerConfig::numberpublicsessions() const { return number(SettingId::Numberpublicsessions); }

int ServerConfig::maxpublicsessions() const { return number(SettingId::Maxpublicsessions); }

int ServerConfig::publichandoutwait() const { return number(SettingId::Publichandoutwait); }

int ServerConfig::maxpeersessions() const { return number(SettingId::Maxpeersessions); }

const String* ServerConfig::serverlog() const { return get(setting(SettingId::Serverlog).name); }

const String* ServerConfig::metricsaddress() const { return get(setting(SettingId::Metricsaddress).name); }

// The smaller of the two numbers, except that a limit of 0 or less does not cap the pool: 10
// sessions with limit 4 give 4, with limit 0 they give 10.
int ServerConfig::publicSessionPoolSize() const {
  int pool = numberpublicsessions();
  int limit = maxconnection();
  return (limit > 0 && limit < pool) ? limit : pool;
}

int ServerConfig::publicSessionPoolMaximum() const {
  int pool = publicSessionPoolSize();
  if (pool <= 0) return pool;
  int most = std::max(pool, maxpublicsessions());
  int limit = maxconnection();
  return (limit > 0 && limit < most) ? limit : most;
}
