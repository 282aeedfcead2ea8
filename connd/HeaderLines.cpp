// The header lines of the connection server's pages.
#include "connd/HeaderLines.h"

#include <cstring>

#include "lib/Protocol.h"
#include "lib/System.h"

namespace {

constexpr const char* kMask = "********";

}  // namespace

void HeaderLines::appendPageHeader(String& header, bool withoutCache) {
  header.append("Content-type: text/html\r\n");
  if (!withoutCache) header.append(protocol::kNoCacheHeaderLines);
  if (std::unique_ptr<String> date = System::httpDate())
    header.append("Last-Modified: ").append(*date).append("\r\n");
}

std::unique_ptr<String> HeaderLines::sessionCookie(const char* value, bool withLineEnd) {
  auto line = std::make_unique<String>(protocol::kSetCookie);
  line->append(protocol::kSessionCookie).append(*System::computerName()).append("=").append(value);
  line->append(protocol::kCookiePath);
  if (withLineEnd) line->append(protocol::kLineEnd);
  return line;
}

std::unique_ptr<String> HeaderLines::keyCookie(const char* key) {
  auto line = std::make_unique<String>(protocol::kSetCookie);
  line->append(protocol::kKeyCookie).append(*System::computerName()).append("=").append(key);
  line->append(protocol::kCookiePath).append(protocol::kCookieHttpOnly).append(protocol::kLineEnd);
  return line;
}

// Name and path have to match those of keyCookie, because a browser replaces a cookie only when
// both agree.
std::unique_ptr<String> HeaderLines::expiredKeyCookie(bool withLineEnd) {
  auto line = std::make_unique<String>(protocol::kSetCookie);
  line->append(protocol::kKeyCookie).append(*System::computerName()).append("=");
  line->append(protocol::kCookiePath).append(protocol::kCookieExpired);
  if (withLineEnd) line->append(protocol::kLineEnd);
  return line;
}

void HeaderLines::appendRedirect(String& header, const String* base, const String& target) {
  header.append("Status: 302 Moved Temporarily\r\nLocation: ");
  if (base != nullptr) header.append(*base);
  if (!target.startsWith("/")) header.append("/");
  header.append(target).append("\r\n");
}

bool HeaderLines::isSafe(const char* text) {
  if (text == nullptr) return true;
  // Read as unsigned, since a signed char would make bytes from 0x80 up negative and so refuse
  // non-ASCII text.
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    if (*c < 0x20 || *c == 0x7f) return false;
  }
  return true;
}

std::unique_ptr<String> HeaderLines::withoutKeys(const String& text) {
  auto shown = std::make_unique<String>();
  const char* rest = text.text();
  while (const char* name = std::strstr(rest, protocol::kKeyCookie)) {
    const char* equals = std::strchr(name, '=');
    // A name without "=" has no value to hide; the remainder is appended unchanged after the loop.
    if (equals == nullptr) break;
    for (const char* c = rest; c <= equals; ++c) shown->append(*c);
    // The value runs to ";", CR, LF or the end: "MV_SES_KEY_H=ab12; path=/" becomes
    // "MV_SES_KEY_H=********; path=/". An empty value stays empty.
    const char* end = equals + 1 + std::strcspn(equals + 1, ";\r\n");
    if (end > equals + 1) shown->append(kMask);
    rest = end;
  }
  shown->append(rest);
  return shown;
}
