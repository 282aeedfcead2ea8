// Loading an environment: the server environment's defaults first, then the named environment's own values.
#include "lib/Config.h"

#include <climits>

#include "lib/EnvironmentFile.h"
#include "lib/Exception.h"
#include "lib/RegistryKey.h"
#include "lib/ServerConfig.h"

namespace {

void applyText(const PropertyList<String>& settings, const char* key, std::unique_ptr<String>& field) {
  if (const String* value = settings.get(key)) field = std::make_unique<String>(*value);
}

void applyNumber(const PropertyList<String>& settings, const char* key, int& field) {
  if (const String* value = settings.get(key)) field = Config::numberOf(*value);
}

}  // namespace

const char* Config::kindKey(int kind) {
  switch (kind) {
    case ServerKind:
      return "SERVERENV";
    case ApplicationKind:
      return "APPLICATIONENV";
    case DefaultKind:
      return "DEFAULTENV";
    default:
      return "PUBLICENV";
  }
}

std::unique_ptr<String> Config::environmentPath(int kind, const char* name) {
  auto path = std::make_unique<String>(Root);
  path->append('\\').append(kindKey(kind)).append('\\').append(name);
  return path;
}

int Config::kindOf(const char* name) {
  String text(name);
  if (text.equals("public", String::IgnoreCase)) return PublicKind;
  if (text.equals("default", String::IgnoreCase)) return DefaultKind;
  return ApplicationKind;
}

bool Config::isPublicPath(const String& path) {
  return path.equals(*environmentPath(PublicKind, "public"), String::IgnoreCase);
}

int Config::numberOf(const String& text) {
  long number = text.toInt();
  if (number > INT_MAX) return INT_MAX;
  if (number < INT_MIN) return INT_MIN;
  return static_cast<int>(number);
}

Config::Config()
    : idletimeout_(20),
      busytimeout_(-1),
      reloadafter_(1000),
      acsloglevel_(1),
      errorloglevel_(1),
      debugloglevel_(0) {}

Config::~Config() = default;

void Config::load(const char* name) {
  ServerConfig server;
  try {
    server.load();
    apply(server.properties());
  } catch (const CannotOpenFileException&) {
    // The installation's defaults are optional; an unreadable file is the dispatcher's to report.
  }

  String environment(name == nullptr ? "default" : name);
  std::unique_ptr<String> parts = environment.replaceChar('/', '\\');
  registryPath_ = *environmentPath(kindOf(parts->text()), parts->text());

  RegistryKey key(registryPath_.text());
  if (!key.exists()) throw FileNotFoundException();
  SettingList settings;
  key.loadInto(settings);
  apply(settings);
}

void Config::apply(const PropertyList<String>& settings) {
  applyText(settings, "homepage", homepage_);
  applyText(settings, "logoutpage", logoutpage_);
  applyText(settings, "dbname", dbname_);
  applyText(settings, "dbenvfile", dbenvfile_);
  applyText(settings, "userid", userid_);
  applyText(settings, "passwd", passwd_);
  applyText(settings, "acslog", acslog_);
  applyText(settings, "errorlog", errorlog_);
  applyText(settings, "debuglog", debuglog_);
  applyNumber(settings, "acsloglevel", acsloglevel_);
  applyNumber(settings, "errorloglevel", errorloglevel_);
  applyNumber(settings, "debugloglevel", debugloglevel_);
  applyNumber(settings, "timeout", idletimeout_);
  applyNumber(settings, "idletimeout", idletimeout_);
  applyNumber(settings, "busytimeout", busytimeout_);
  applyNumber(settings, "reloadafter", reloadafter_);
}

void Config::setLocation(const String& location) { location_ = std::make_unique<String>(location); }
