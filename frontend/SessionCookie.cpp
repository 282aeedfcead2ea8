// Reading the session cookies out of the browser's Cookie header and writing the lines that expire them.
#include "frontend/SessionCookie.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "lib/Protocol.h"

namespace {

// The value of the last cookie named name + host whose value begins with at least one character that
// belongs (the run of such characters), or empty when there is none. Cookies are the pairs between the ";"
// of the header, their names compared exactly after the blanks that follow a ";", so that neither a value
// nor a longer name holds a session cookie.
std::string lastCookie(const char* cookies, const char* name, const String& host, int (*belongs)(int)) {
  const std::string wanted = std::string(name) + host.text() + "=";
  std::string found;
  const char* at = cookies;
  for (;;) {
    while (*at == ' ' || *at == '\t') ++at;
    const char* end = std::strchr(at, ';');
    if (std::strncmp(at, wanted.c_str(), wanted.size()) == 0) {
      const char* value = at + wanted.size();
      const char* stop = value;
      while (stop != end && *stop != '\0' && belongs(static_cast<unsigned char>(*stop)) != 0) ++stop;
      if (stop != value) found.assign(value, stop);
    }
    if (end == nullptr) break;
    at = end + 1;
  }
  return found;
}

}  // namespace

int SessionCookie::sessionId(const char* cookies, const String& host) {
  if (cookies == nullptr) return 0;
  const std::string digits = lastCookie(cookies, protocol::kSessionCookie, host, isdigit);
  long id = 0;
  for (char digit : digits) {
    id = id * 10 + (digit - '0');
    // No process has such an id; a number that does not fit names no session.
    if (id > INT_MAX) return 0;
  }
  return static_cast<int>(id);
}

std::unique_ptr<String> SessionCookie::sessionKey(const char* cookies, const String& host) {
  if (cookies == nullptr) return nullptr;
  const std::string key = lastCookie(cookies, protocol::kKeyCookie, host, isxdigit);
  if (key.empty()) return nullptr;
  return std::make_unique<String>(key.c_str());
}

std::unique_ptr<String> SessionCookie::withoutKeys(const char* cookies) {
  auto kept = std::make_unique<String>();
  if (cookies == nullptr) return kept;
  const char* at = cookies;
  for (;;) {
    const char* end = std::strchr(at, ';');
    std::string pair = end != nullptr ? std::string(at, end) : std::string(at);
    pair.erase(0, pair.find_first_not_of(" \t"));
    if (!pair.empty() && pair.rfind(protocol::kKeyCookie, 0) != 0) {
      if (kept->length() > 0) kept->append("; ");
      kept->append(pair.c_str());
    }
    if (end == nullptr) break;
    at = end + 1;
  }
  return kept;
}

std::unique_ptr<String> SessionCookie::sessionValue(const String& host, const char* value) {
  auto cookie = std::make_unique<String>(protocol::kSessionCookie);
  cookie->append(host).append("=").append(value).append(protocol::kCookiePath);
  return cookie;
}

std::unique_ptr<String> SessionCookie::expiredKeyValue(const String& host) {
  auto cookie = std::make_unique<String>(protocol::kKeyCookie);
  cookie->append(host).append("=").append(protocol::kCookiePath).append(protocol::kCookieExpired);
  return cookie;
}

std::unique_ptr<String> SessionCookie::sessionLine(const String& host, const char* value) {
  auto line = std::make_unique<String>(protocol::kSetCookie);
  line->append(*sessionValue(host, value)).append(protocol::kLineEnd);
  return line;
}

std::unique_ptr<String> SessionCookie::expiredLines(const String& host) {
  std::unique_ptr<String> lines = sessionLine(host, "0");
  lines->append(protocol::kSetCookie).append(*expiredKeyValue(host)).append(protocol::kLineEnd);
  return lines;
}
