// Whether a host that a request names is one of the site's own.
#include "frontend/SiteAddress.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/AsciiCase.h"
#include "lib/Exception.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

std::string lowered(const std::string& text) {
  std::string result(text);
  for (char& c : result) c = asciiLower(c);
  return result;
}

// The host part of "host", "host:port", "[v6]" or "[v6]:port"; empty when the text is none of these.
std::string hostPart(const std::string& text) {
  std::string host;
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    // Only the bracketed form can hold colons inside the host: "[::1]:8080" gives the host "::1"
    // and the rest ":8080".
    const std::size_t close = text.find(']');
    if (close == std::string::npos) return "";
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return "";
  } else {
    // The first colon ends the host, so an unbracketed "::1" leaves an empty host and is refused.
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
    if (host.empty() ||
        host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
            std::string::npos)
      return "";
  }
  // The limit of 6 counts the colon, so a port has one to five digits; "host:" and "host:123456"
  // both give the empty string.
  if (!rest.empty() && (rest[0] != ':' || rest.size() == 1 || rest.size() > 6 ||
                        rest.find_first_not_of("0123456789", 1) != std::string::npos))
    return "";
  return lowered(host);
}

// The setting replaces the built-in names rather than adding to them. An empty setting counts as
// unset, but one made only of separators gives an empty list, which no host matches.
std::vector<std::string> siteHosts(const char* serverAddress, const SettingLookup& lookup) {
  std::vector<std::string> hosts;
  if (const char* setting = lookup(kSiteHostsSetting); setting != nullptr && *setting != '\0') {
    std::string text(setting);
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find_first_of(" ,\t", start);
      if (end == std::string::npos) end = text.size();
      // Separators side by side leave an empty piece, which is skipped: "a, b" gives just "a" and
      // "b".
      if (end > start) hosts.push_back(lowered(text.substr(start, end - start)));
      start = end + 1;
    }
    return hosts;
  }
  // The IPv6 address stands without brackets because hostPart strips them from the request's host.
  hosts = {"localhost", "127.0.0.1", "::1"};
  try {
    hosts.push_back(lowered(System::hostName()->text()));
  } catch (const Exception&) {
    // Without a computer name the other names still stand.
  }
  if (serverAddress != nullptr && *serverAddress != '\0') hosts.push_back(lowered(serverAddress));
  return hosts;
}

}  // namespace

// Both sides are in lower case before they are compared, and the port plays no part. Text that
// hostPart cannot read is refused before the names are looked up.
bool SiteAddress::isSiteHost(const char* hostAndPort, const char* serverAddress,
                             const SettingLookup& setting) {
  if (hostAndPort == nullptr) return false;
  const std::string host = hostPart(hostAndPort);
  if (host.empty()) return false;
  for (const std::string& name : siteHosts(serverAddress, setting)) {
    if (name == host) return true;
  }
  return false;
}
