// The key lists of the environment kinds.
#include "tools/envimport/EnvironmentKeys.h"

#include "lib/Config.h"
#include "lib/String.h"

namespace {

const char* const kEnvironmentKeys[] = {
    "homepage",      "dbname",   "dbenvfile",     "acslog",          "idletimeout", "busytimeout",
    "timeout",       "userid",   "passwd",        "protocolversion", "acsloglevel", "errorlog",
    "errorloglevel", "debuglog", "debugloglevel", "logoutpage",      nullptr};
const char* const kServerKeys[] = {"maxconnection", "serverlog", "numberpublicsessions", "serverloglevel",
                                   nullptr};

const char* const kPublicMandatory[] = {"dbname", "dbenvfile", "userid", "passwd", nullptr};
const char* const kApplicationMandatory[] = {"dbname", "dbenvfile", "homepage", nullptr};
const char* const kNoKeys[] = {nullptr};

bool listed(const char* const* keys, const String& name) {
  for (; *keys != nullptr; ++keys) {
    if (name.equals(*keys, String::IgnoreCase)) return true;
  }
  return false;
}

}  // namespace

bool isKnownKey(const char* name, int kind) {
  String key(name);
  return listed(kEnvironmentKeys, key) || (kind == Config::ServerKind && listed(kServerKeys, key));
}

const char* const* mandatoryKeys(int kind) {
  switch (kind) {
    case Config::PublicKind:
      return kPublicMandatory;
    case Config::ApplicationKind:
    case Config::DefaultKind:
      return kApplicationMandatory;
    default:
      return kNoKeys;
  }
}
