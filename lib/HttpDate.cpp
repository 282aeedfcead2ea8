// IMF-fixdate in and out, with the civil calendar computed here rather than by the C library's locale- and
// time-zone-bound functions.
#include "lib/HttpDate.h"

#include <cstdio>

namespace httpdate {
namespace {

// Converts between seconds since the epoch and HTTP date text. Writing splits the seconds into
// whole days and the time within the day, then turns the days into a date; reading checks layout,
// names and numbers and turns the date back into days. The two calendar functions are inverses,
// which reading uses to reject dates that do not exist.
constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun",
                                 "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the very end. 1970-01-01 becomes year 1969, era 4, day 306 of its year, and the
  // result is 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(int64_t days, int64_t& year, int& month, int& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Month counted from March as 0: day 306 gives (1530 + 2) / 153 = 10, which is January.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = yearOfEra + era * 400 + (month <= 2);
}

// Does no bounds check: parse calls it only once the text is known to have 29 characters.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  value = 0;
  for (size_t i = at; i < at + count; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::string format(int64_t seconds) {
  const int64_t days = seconds / kDay;
  const int64_t inDay = seconds % kDay;
  int64_t year;
  int month;
  int day;
  civilFromDays(days, year, month, day);
  char text[40];
  // Second 784111777 is day 9075 with 31777 seconds left: 9075 % 7 = 3 picks "Sun", and the time
  // reads 08:49:37.
  std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[days % 7], day,
                kMonths[month - 1], static_cast<long long>(year), static_cast<int>(inDay / 3600),
                static_cast<int>(inDay / 60 % 60), static_cast<int>(inDay % 60));
  return text;
}

// "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed places.
std::optional<int64_t> parse(std::string_view text) {
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
    return std::nullopt;
  int dayOfWeek = -1;
  for (int i = 0; i < 7; i++) {
    if (text.substr(0, 3) == kDays[i]) dayOfWeek = i;
  }
  int month = 0;
  for (int i = 0; i < 12; i++) {
    if (text.substr(8, 3) == kMonths[i]) month = i + 1;
  }
  int day, year, hour, minute, second;
  if (dayOfWeek < 0 || month == 0 || !digits(text, 5, 2, day) || !digits(text, 12, 4, year) ||
      !digits(text, 17, 2, hour) || !digits(text, 20, 2, minute) || !digits(text, 23, 2, second))
    return std::nullopt;
  // A leap second, 60, is let through here and counted as 59 below, so it stays within its minute.
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970) return std::nullopt;
  const int64_t days = daysFromCivil(year, month, day);
  int64_t checkYear;
  int checkMonth;
  int checkDay;
  civilFromDays(days, checkYear, checkMonth, checkDay);
  // daysFromCivil carries surplus days into the next month: 31 Feb 2023 comes back as 3 Mar.
  if (checkMonth != month || checkDay != day) return std::nullopt;  // "31 Feb"
  return days * kDay + hour * 3600 + minute * 60 + (second == 60 ? 59 : second);
}

}  // namespace httpdate
