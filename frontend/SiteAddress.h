// The site's own address in a login's redirect: the host a request names (its Host header, or the server
// name a web server derives from it) goes into the "Location" of the first page only when it is one of this
// site's names, so that a request cannot send a browser to a host of its choosing.
//
// The site's names are the setting MORVANE_SITE_HOSTS of the front end's process environment (names separated
// by blanks or commas, compared ignoring case, each without a port), which the web server's configuration
// sets. Unset, they are this machine's computer name, "localhost", "127.0.0.1", "::1", and the address the
// request arrived at (SERVER_ADDR).
#ifndef MORVANE_FRONTEND_SITEADDRESS_H_
#define MORVANE_FRONTEND_SITEADDRESS_H_

#include "frontend/SettingLookup.h"

inline constexpr const char* kSiteHostsSetting = "MORVANE_SITE_HOSTS";

class SiteAddress {
 public:
  // True when hostAndPort is a host name or address, optionally with ":" and a port, and the host is one of
  // the site's names. serverAddress is the address the request arrived at, or null.
  // The setting is looked up with setting.
  static bool isSiteHost(const char* hostAndPort, const char* serverAddress,
                         const SettingLookup& setting = processSetting);
};

#endif  // MORVANE_FRONTEND_SITEADDRESS_H_
