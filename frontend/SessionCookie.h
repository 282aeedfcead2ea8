// The browser's session cookies: "MV_SES_ID_" + computer name with the session id, and "MV_SES_KEY_" +
// computer name with the session's key, both on the path "/". The front end reads them from the Cookie header
// and expires them when the session is gone.
#ifndef MORVANE_FRONTEND_SESSIONCOOKIE_H_
#define MORVANE_FRONTEND_SESSIONCOOKIE_H_

#include <memory>

#include "lib/String.h"

class SessionCookie {
 public:
  // The session id in the cookie text (the Cookie header as it came, never decoded) for computer host, or 0:
  // the cookie named exactly "MV_SES_ID_" + host, not one of another computer's name nor a text inside
  // another cookie's value. When the cookie occurs more than once the last occurrence wins; the digits end
  // at the first non-digit.
  static int sessionId(const char* cookies, const String& host);
  // The session key in the cookie text, or null, read as sessionId reads the id; the last occurrence wins. A
  // key is hexadecimal digits.
  static std::unique_ptr<String> sessionKey(const char* cookies, const String& host);

  // The cookie text without its key cookies (of any computer), the other pairs as they were, joined by "; ":
  // what the servers may be shown of the browser's cookies.
  static std::unique_ptr<String> withoutKeys(const char* cookies);

  // "MV_SES_ID_" + host + "=" + value + "; path=/": the session cookie as a Set-Cookie header's value.
  static std::unique_ptr<String> sessionValue(const String& host, const char* value);
  // "MV_SES_KEY_" + host + "=; path=/; Max-Age=0": the key cookie's expiry as a Set-Cookie header's value.
  static std::unique_ptr<String> expiredKeyValue(const String& host);

  // "Set-Cookie: " + sessionValue(host, value) + "\r\n".
  static std::unique_ptr<String> sessionLine(const String& host, const char* value);
  // The session cookie with the value 0 and, right after it, the key cookie, both expired.
  static std::unique_ptr<String> expiredLines(const String& host);
};

#endif  // MORVANE_FRONTEND_SESSIONCOOKIE_H_
