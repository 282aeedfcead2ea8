// Reading the session cookies out of the browser's Cookie header and writing the lines that expire them.
#include "frontend/SessionCookie.h"

#include <climits>

#include "lib/Protocol.h"
#include "lib/Regexp.h"

namespace {

// The value of the second group of pattern in cookies; the greedy first group makes the last occurrence win.
std::unique_ptr<RegexpMatch> lastCookie(const char* cookies, const char* name, const String& host,
                                        const char* valuePattern) {
  String pattern("^(.*)");
  pattern.append(name).append(host).append("=(").append(valuePattern).append(")");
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

std::unique_ptr<String> SessionCookie::sessionLine(const String& host, const char* value) {
  auto line = std::make_unique<String>(protocol::kSetCookie);
  line->append(protocol::kSessionCookie).append(host).append("=").append(value);
  line->append(protocol::kCookiePath).append(protocol::kLineEnd);
  return line;
}

std::unique_ptr<String> SessionCookie::expiredLines(const String& host) {
  std::unique_ptr<String> lines = sessionLine(host, "0");
  lines->append(protocol::kSetCookie).append(protocol::kKeyCookie).append(host).append("=");
  lines->append(protocol::kCookiePath).append(protocol::kCookieExpired).append(protocol::kLineEnd);
  return lines;
}
