// Decoding of query-string and form pieces.
#include "frontend/UrlDecode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* encoded;
  std::string decoded;
};

TEST(UrlDecodeTest, DecodesPlusEscapesAndStopsAtNul) {
  const Case cases[] = {
      {"%41+b%2B", "A b+"},
      {"a%00b", "a"},
      {"", ""},
      {"plain", "plain"},
      {"%c3%a9%FC", "\xC3\xA9\xFC"},
      {"a%26b%3Dc", "a&b=c"},
      {"100%", "100"},  // a "%" at the end takes what there is and gives nothing
      {"%4", ""},       // one character after the "%" is taken along too
      {"%zzok", "ok"},  // a broken escape consumes its two characters and gives no byte
      {"%4x-%x4-", "--"},
      {"++", "  "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(urlDecode(String(c.encoded))->text(), c.decoded) << c.encoded;
  }
}

}  // namespace
