// The reading of Range, If-Range, If-None-Match and If-Modified-Since against one representation, and the
// HTTP dates they compare, case by case as RFC 9110 has them.
#include "lib/HttpConditions.h"

#include <gtest/gtest.h>

#include "lib/HttpDate.h"
#include "lib/HttpRange.h"

namespace {

using Kind = HttpRange::Kind;

// Every header is read against 1000 bytes, so the last position is 999. A suffix counts back from
// the end: "bytes=-10" starts at 1000 - 10 = 990, and "bytes=-5000" is cut to the whole length but
// stays a Part. An end past the last byte is clipped: "bytes=5-5000" covers 5 to 999, which is 995
// bytes. A set that cannot be read falls back to Whole, while a readable one that selects no byte
// is Unsatisfiable.
TEST(HttpRangeTest, ByteRangeSetsOfOneRepresentation) {
  const struct {
    const char* header;
    Kind kind;
    int64_t first;
    int64_t length;
  } cases[] = {
      {"bytes=0-9", Kind::Part, 0, 10},
      {"bytes=990-", Kind::Part, 990, 10},
      {"bytes=-10", Kind::Part, 990, 10},
      {"bytes=-5000", Kind::Part, 0, 1000},
      {"bytes=5-5000", Kind::Part, 5, 995},
      {"Bytes = 3-4", Kind::Whole, 0, 0},  // no blank may stand around the "="
      {"BYTES=3-4", Kind::Part, 3, 2},
      {"bytes= 3-4 ,", Kind::Part, 3, 2},  // empty list elements are allowed
      {"bytes=999-999", Kind::Part, 999, 1},
      {"bytes=1000-", Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", Kind::Unsatisfiable, 0, 0},
      {"bytes=1000-2000, 3000-", Kind::Unsatisfiable, 0, 0},
      {"bytes=99999999999999999999999999-", Kind::Unsatisfiable, 0, 0},
      {"bytes=0-99999999999999999999999999", Kind::Part, 0, 1000},
      {"bytes=0-1,5-6", Kind::Whole, 0, 0},
      {"bytes=0-1,2000-", Kind::Whole, 0, 0},  // several ranges are served whole
      {"bytes=9-2", Kind::Whole, 0, 0},
      {"bytes=", Kind::Whole, 0, 0},
      {"bytes=,", Kind::Whole, 0, 0},
      {"bytes=a-b", Kind::Whole, 0, 0},
      {"bytes=1-2-3", Kind::Whole, 0, 0},
      {"bytes=+1-2", Kind::Whole, 0, 0},
      {"bytes=0-1,x", Kind::Whole, 0, 0},  // one bad element spoils the set
      {"items=0-1", Kind::Whole, 0, 0},
      {"bytes 0-1", Kind::Whole, 0, 0},
      {"", Kind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    const HttpRange range = HttpRange::read(c.header, 1000);
    EXPECT_EQ(range.kind, c.kind) << c.header;
    // The position and length are compared for a Part only; the zeros in the other rows fill the
    // columns and promise nothing about those fields.
    if (c.kind == Kind::Part) {
      EXPECT_EQ(range.first, c.first) << c.header;
      EXPECT_EQ(range.length, c.length) << c.header;
    }
  }
  // An empty representation has no byte 0 to give, yet the answer is Whole and not Unsatisfiable.
  EXPECT_EQ(HttpRange::read("bytes=0-0", 0).kind, Kind::Whole);
}

TEST(HttpDateTest, TheFixedFormGoesBothWaysAndOtherFormsAreNotRead) {
  EXPECT_EQ(httpdate::format(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(httpdate::format(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  // 2000 is a leap year although it ends a century, so the calendar arithmetic has to arrive at 29
  // February here.
  EXPECT_EQ(httpdate::format(951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
  EXPECT_EQ(httpdate::parse("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(httpdate::parse("Tue, 29 Feb 2000 00:00:00 GMT"), 951782400);
  // Most of these stay close to the fixed form and break it in one place: the zone, a day that
  // February lacks, hour 24, a year before 1970, a one-digit day, an unknown weekday. The result
  // has to be nullopt and not 0, since 0 is itself a valid time.
  for (const char* bad :
       {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun, 31 Feb 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:49:37 GMT", "Sun, 06 Nov 1969 08:49:37 GMT",
        "Sun, 6 Nov 1994 08:49:37 GMT", "Xyz, 06 Nov 1994 08:49:37 GMT", ""}) {
    EXPECT_EQ(httpdate::parse(bad), std::nullopt) << bad;
  }
}

TEST(HttpConditionsTest, ConditionsComeBeforeTheRangeInTheirOrder) {
  const HttpRepresentation object{"\"abc\"", 784111777, 1000};
  const std::string lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
  // One day after the object's own date. If-Modified-Since accepts it, because the object has not
  // changed since then, but If-Range wants the exact date and drops the range.
  const std::string later = "Mon, 07 Nov 1994 08:49:37 GMT";
  const std::string earlier = "Sat, 05 Nov 1994 08:49:37 GMT";
  const struct {
    const char* name;
    // The rows fill this in the order If-None-Match, If-Modified-Since, If-Range, Range; an empty
    // pair of braces leaves that header out.
    HttpConditionHeaders headers;
    bool notModified;
    Kind range;
  } cases[] = {
      {"nothing", {}, false, Kind::Whole},
      {"the tag", {"\"abc\"", {}, {}, {}}, true, Kind::Whole},
      {"the tag, weak", {"W/\"abc\"", {}, {}, {}}, true, Kind::Whole},
      {"a list with the tag", {"\"x\" , \"abc\"", {}, {}, {}}, true, Kind::Whole},
      {"a tag holding a comma", {"\"a,bc\"", {}, {}, {}}, false, Kind::Whole},
      {"any", {"*", {}, {}, {}}, true, Kind::Whole},
      {"another tag", {"\"abd\"", {}, {}, {}}, false, Kind::Whole},
      {"a broken list", {"\"abc", {}, {}, {}}, false, Kind::Whole},
      {"a tag without quotes", {"abc", {}, {}, {}}, false, Kind::Whole},
      {"the date", {{}, lastModified, {}, {}}, true, Kind::Whole},
      {"a later date", {{}, later, {}, {}}, true, Kind::Whole},
      {"an earlier date", {{}, earlier, {}, {}}, false, Kind::Whole},
      {"a date of another form", {{}, "Sunday, 06-Nov-94 08:49:37 GMT", {}, {}}, false, Kind::Whole},
      {"the tag fails and the date is not asked", {"\"x\"", later, {}, {}}, false, Kind::Whole},
      {"a range", {{}, {}, {}, "bytes=0-1"}, false, Kind::Part},
      {"not modified beats the range", {"\"abc\"", {}, {}, "bytes=0-1"}, true, Kind::Whole},
      {"If-Range with the tag", {{}, {}, "\"abc\"", "bytes=0-1"}, false, Kind::Part},
      {"If-Range with a weak tag", {{}, {}, "W/\"abc\"", "bytes=0-1"}, false, Kind::Whole},
      {"If-Range with another tag", {{}, {}, "\"abd\"", "bytes=0-1"}, false, Kind::Whole},
      {"If-Range with the date", {{}, {}, lastModified, "bytes=0-1"}, false, Kind::Part},
      {"If-Range with a later date", {{}, {}, later, "bytes=0-1"}, false, Kind::Whole},
      {"If-Range that fails keeps a 416 away", {{}, {}, "\"abd\"", "bytes=5000-"}, false, Kind::Whole},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = HttpAnswer::decide(c.headers, object);
    EXPECT_EQ(answer.notModified, c.notModified) << c.name;
    // The range is looked at last. "bytes=5000-" lies beyond the 1000 bytes and would be
    // Unsatisfiable alone, but the failed If-Range discards it first, so the kind is Whole.
    EXPECT_EQ(answer.range.kind, c.range) << c.name;
  }

  // Without validators nothing is unmodified but what any representation is, and If-Range never holds.
  const HttpRepresentation unknown{"", 0, 1000};
  // The time 0 has to count as no date: compared as a plain number it would be earlier than 1994,
  // and the object would wrongly pass as unmodified.
  EXPECT_FALSE(HttpAnswer::decide({{}, lastModified, {}, {}}, unknown).notModified);
  EXPECT_FALSE(HttpAnswer::decide({"\"abc\"", {}, {}, {}}, unknown).notModified);
  EXPECT_TRUE(HttpAnswer::decide({"*", {}, {}, {}}, unknown).notModified);
  // The same Range without If-Range gives a Part; here the date has nothing to match, so the range
  // is dropped.
  EXPECT_EQ(HttpAnswer::decide({{}, {}, lastModified, "bytes=0-1"}, unknown).range.kind, Kind::Whole);
}

}  // namespace
