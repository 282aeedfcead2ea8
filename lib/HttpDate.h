// HTTP dates (RFC 9110, 5.6.7) in the preferred form, IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT", written
// and read with the English names whatever the locale.
#ifndef MORVANE_LIB_HTTPDATE_H_
#define MORVANE_LIB_HTTPDATE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace httpdate {

// seconds: since the epoch, 0 or later.
std::string format(int64_t seconds);

// The seconds since the epoch of an IMF-fixdate, or nullopt for any other text. The two obsolete forms are
// not read: a condition with such a date is ignored, which only costs a full answer.
std::optional<int64_t> parse(std::string_view text);

}  // namespace httpdate

#endif  // MORVANE_LIB_HTTPDATE_H_
