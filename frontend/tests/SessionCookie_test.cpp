// The session cookie and the key cookie in the browser's Cookie header, and the lines that expire them.
#include "frontend/SessionCookie.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The id is read from the leading digits, so "17abc" gives 17. 0 stands for no session, whether
// the cookie is absent, empty, not a number or too large for an int. The last occurrence wins only
// if it holds a number: "logout" after 12 leaves 12 in force.
TEST(SessionCookieTest, SessionIdOfTheLastOccurrence) {
  const String host("HOST");
  const struct {
    const char* cookies;
    int id;
  } cases[] = {
      {"a=1; MV_SES_ID_HOST=17; MV_SES_ID_HOST=23", 23},
      {"MV_SES_ID_HOST=17", 17},
      {"MV_SES_ID_OTHER=17", 0},
      {"MV_SES_ID_HOST=17abc", 17},
      {"MV_SES_ID_HOST=", 0},
      {"MV_SES_ID_HOST=logout", 0},
      {"MV_SES_ID_HOST=0", 0},
      {"MV_SES_ID_HOST=12; MV_SES_ID_HOST=logout", 12},
      {"MV_SES_ID_HOST=99999999999999999999", 0},
      {"", 0},
      // Only a cookie of that very name counts: not a text inside a value, encoded or not, nor a longer name.
      {"MV_SES_ID_HOST=17; note=%3B%20MV_SES_ID_HOST%3D5", 17},
      {"MV_SES_ID_HOST=17; note=%3B%20MV_SES_ID_HOST=5", 17},
      {"MV_SES_ID_HOST=17; note=a;MV_SES_ID_HOSTNAME=5; xMV_SES_ID_HOST=6", 17},
      {"note=MV_SES_ID_HOST=5", 0},
      {"MV_SES_ID_HOST=17;\tMV_SES_ID_HOST=18", 18},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionCookie::sessionId(c.cookies, host), c.id) << c.cookies;
  EXPECT_EQ(SessionCookie::sessionId(nullptr, host), 0);
}

// The key is the leading run of hexadecimal digits, in the letter case it came in and of any
// length tried here. Cutting it at the first other character matters because the key goes out on
// the "SESS" line: "abc\r\nEXIT" gives "abc", so no second command can follow.
TEST(SessionCookieTest, KeyIsHexadecimalAndTheLastOccurrenceWins) {
  const String host("vm");
  const struct {
    const char* cookies;
    // Null where no key is to be had, which includes a value that does not begin with a
    // hexadecimal digit.
    const char* key;
  } cases[] = {
      {"MV_SES_ID_vm=4; MV_SES_KEY_vm=00ff11ee22dd33cc44bb55aa66997788", "00ff11ee22dd33cc44bb55aa66997788"},
      {"MV_SES_KEY_vm=aaaa; x=1; MV_SES_KEY_vm=BBBB", "BBBB"},
      {"MV_SES_KEY_vm=abc; other", "abc"},
      {"MV_SES_KEY_vm=abc\r\nEXIT", "abc"},
      {"MV_SES_KEY_other=abc", nullptr},
      {"MV_SES_KEY_vm=", nullptr},
      {"MV_SES_KEY_vm=xyz", nullptr},
      {"MV_SES_ID_vm=4", nullptr},
  };
  for (const auto& c : cases) {
    std::unique_ptr<String> key = SessionCookie::sessionKey(c.cookies, host);
    if (c.key == nullptr) {
      EXPECT_EQ(key, nullptr) << c.cookies;
    } else {
      // ASSERT leaves the test here, since the next line would dereference a null key.
      ASSERT_NE(key, nullptr) << c.cookies;
      EXPECT_STREQ(key->text(), c.key) << c.cookies;
    }
  }
}

TEST(SessionCookieTest, ADottedComputerNameMatchesOnlyItself) {
  const String host("web-1.example");
  // The near miss stands last on purpose: if the dot matched any character, the last occurrence
  // would win and give 99.
  EXPECT_EQ(SessionCookie::sessionId("MV_SES_ID_web-1.example=12; MV_SES_ID_web-1Xexample=99", host), 12);
  EXPECT_EQ(SessionCookie::sessionId("MV_SES_ID_web-1Xexample=99", host), 0);
  EXPECT_EQ(SessionCookie::sessionKey("MV_SES_KEY_web-1_example=ab", host), nullptr);
  std::unique_ptr<String> key = SessionCookie::sessionKey("MV_SES_KEY_web-1.example=ab", host);
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(key->text(), "ab");
}

TEST(SessionCookieTest, LinesThatSetAndExpire) {
  const String host("vm");
  EXPECT_STREQ(SessionCookie::sessionLine(host, "12")->text(), "Set-Cookie: MV_SES_ID_vm=12; path=/\r\n");
  // The id is overwritten with 0, which sessionId reads as no session, while Max-Age=0 makes the
  // browser drop the key cookie.
  EXPECT_STREQ(SessionCookie::expiredLines(host)->text(),
               "Set-Cookie: MV_SES_ID_vm=0; path=/\r\n"
               "Set-Cookie: MV_SES_KEY_vm=; path=/; Max-Age=0\r\n");
}

}  // namespace
