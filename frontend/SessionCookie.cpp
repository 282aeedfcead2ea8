// Reading the session cookies out of the browser's Cookie header and writing the lines that expire them.
#include "frontend/SessionCookie.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

#include "lib/Protocol.h"
#include "lib/Regexp.h"

namespace {

// The value of the second group of pattern in cookies; the greedy first group makes the last occurrence win.
// The computer name stands for itself in the pattern: the "." of a dotted name matches only a ".".
std::unique_ptr<RegexpMatch> lastCookie(const char* cookies, const char* name, const String& host,
                                        const char* valuePattern) {
  String pattern("^(.*)");
  pattern.append(name);
  for (const char* c = host.text(); *c != '\0'; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(*c))) pattern.append('\\');
    pattern.append(*c);
  }
  pattern.append("=(").append(valuePattern).append(")");
  return Regexp(pattern.text()).match(cookies);
}

}  // namespace

int SessionCookie::sessionId(const char* cookies, const String& host) {
  if (cookies == nullptr) return 0;
  std::unique_ptr<RegexpMatch> match = lastCookie(cookies, protocol::kSessionCookie, host, "[0-9]+");
  if (!match) return 0;
  long id = 0;
  for (const char* digit = match->get(1); *digit != '\0'; ++digit) {
    id = id * 10 + (*digit - '0');
    // No process has such an id; a number that does not fit names no session.
    if (id > INT_MAX) return 0;
  }
  return static_cast<int>(id);
}

std::unique_ptr<String> SessionCookie::sessionKey(const char* cookies, const String& host) {
  if (cookies == nullptr) return nullptr;
  std::unique_ptr<RegexpMatch> match = lastCookie(cookies, protocol::kKeyCookie, host, "[0-9A-Fa-f]+");
  if (!match) return nullptr;
  return std::make_unique<String>(match->get(1));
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
