// The header lines the connection server writes into its pages: the page header, the session and key
// cookies and their expiry, and redirects. A value that would bring a CR, an LF or another control character
// into a header line is never written into one.
#ifndef MORVANE_CONND_HEADERLINES_H_
#define MORVANE_CONND_HEADERLINES_H_

#include <memory>

#include "lib/String.h"

class HeaderLines {
 public:
  // "Content-type: text/html\r\n", the lines that keep caches from holding the page (unless withoutCache)
  // and, when the date is known, "Last-Modified: " + date + "\r\n".
  static void appendPageHeader(String& header, bool withoutCache = false);
  // "Set-Cookie: MV_SES_ID_" + computer name + "=" + value + "; path=/" (+ "\r\n" when withLineEnd).
  static std::unique_ptr<String> sessionCookie(const char* value, bool withLineEnd = true);
  static std::unique_ptr<String> sessionCookie(int sessionId) {
    return sessionCookie(String(sessionId).text());
  }
  // "Set-Cookie: MV_SES_KEY_" + computer name + "=" + key + "; path=/; HttpOnly\r\n".
  static std::unique_ptr<String> keyCookie(const char* key);
  // "Set-Cookie: MV_SES_KEY_" + computer name + "=; path=/; Max-Age=0" (+ "\r\n" when withLineEnd).
  static std::unique_ptr<String> expiredKeyCookie(bool withLineEnd = true);
  // "Status: 302 Moved Temporarily\r\n" and "Location: " + base (when given) + "/" (unless target starts
  // with one) + target + "\r\n".
  static void appendRedirect(String& header, const String* base, const String& target);

  // Whether text may stand in a header line: it holds no byte below 0x20 and no DEL.
  static bool isSafe(const char* text);
  static bool isSafe(const String* text) { return text == nullptr || isSafe(text->text()); }
  // value when it is safe, else null (the answer is built as if the value had not been given).
  static const String* safeOrNull(const String* value) { return isSafe(value) ? value : nullptr; }

  // text with the value of every "MV_SES_KEY_" cookie in it written as "********", for the debug log.
  static std::unique_ptr<String> withoutKeys(const String& text);
};

#endif  // MORVANE_CONND_HEADERLINES_H_
