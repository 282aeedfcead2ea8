// The header lines of the connection server's pages, the values allowed into them, the session keys and the
// quoting of request values for statements.
#include "connd/HeaderLines.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "connd/RandomKey.h"
#include "connd/StatementText.h"
#include "connd/tests/ConndTestSupport.h"

namespace {

// With false as second argument the line comes without its line break, for a caller that ends it
// itself. The expired key cookie has an empty value and Max-Age=0, which makes a browser drop it
// at once.
TEST(HeaderLinesTest, CookieLines) {
  // The cookies carry the installation's computer name.
  TestInstallation installation;
  const std::string host = TestInstallation::computerName();
  EXPECT_STREQ(HeaderLines::sessionCookie(4711)->text(),
               ("Set-Cookie: MV_SES_ID_" + host + "=4711; path=/\r\n").c_str());
  EXPECT_STREQ(HeaderLines::sessionCookie("0", false)->text(),
               ("Set-Cookie: MV_SES_ID_" + host + "=0; path=/").c_str());
  EXPECT_STREQ(HeaderLines::keyCookie("00ff")->text(),
               ("Set-Cookie: MV_SES_KEY_" + host + "=00ff; path=/; HttpOnly\r\n").c_str());
  EXPECT_STREQ(HeaderLines::expiredKeyCookie()->text(),
               ("Set-Cookie: MV_SES_KEY_" + host + "=; path=/; Max-Age=0\r\n").c_str());
}

TEST(HeaderLinesTest, RedirectPutsOneSlashBetweenBaseAndTarget) {
  String base("http://www.example.com");
  String header;
  // Each call adds to the same string, so the three results are checked together. The base has no
  // slash at its end: one is put in for "a.html", and the one in "/b.html" is not doubled. Without
  // a base the target starts at the root.
  HeaderLines::appendRedirect(header, &base, String("a.html"));
  HeaderLines::appendRedirect(header, &base, String("/b.html"));
  HeaderLines::appendRedirect(header, nullptr, String("c.html"));
  EXPECT_STREQ(header.text(),
               "Status: 302 Moved Temporarily\r\nLocation: http://www.example.com/a.html\r\n"
               "Status: 302 Moved Temporarily\r\nLocation: http://www.example.com/b.html\r\n"
               "Status: 302 Moved Temporarily\r\nLocation: /c.html\r\n");
}

TEST(HeaderLinesTest, OnlyValuesWithoutControlCharactersAreSafe) {
  // The byte 0xe9 lies above the control characters and must pass, which a comparison on signed
  // characters could get wrong. A null pointer counts as safe.
  EXPECT_TRUE(HeaderLines::isSafe("http://www.example.com/a?b=c d&e=\xe9"));
  EXPECT_TRUE(HeaderLines::isSafe(static_cast<const char*>(nullptr)));
  // The tab and 0x7f are refused along with the line breaks, and safeOrNull() turns each of these
  // values into null.
  for (const char* value : {"a\rb", "a\nb", "a\tb", "a\x01", "\x7f", "x\r\nSet-Cookie: a=1"}) {
    EXPECT_FALSE(HeaderLines::isSafe(value)) << value;
    String text(value);
    EXPECT_EQ(HeaderLines::safeOrNull(&text), nullptr) << value;
  }
}

TEST(HeaderLinesTest, KeysAreMaskedForTheLog) {
  // The session number stays readable, and a key cookie with an empty value is left as it is, so
  // an expiry can be told from a real key in the log.
  String header(
      "Set-Cookie: MV_SES_ID_vm=12; path=/\r\nSet-Cookie: MV_SES_KEY_vm=0123abcd; path=/; HttpOnly\r\n"
      "Set-Cookie: MV_SES_KEY_vm=; path=/; Max-Age=0\r\n");
  EXPECT_STREQ(
      HeaderLines::withoutKeys(header)->text(),
      "Set-Cookie: MV_SES_ID_vm=12; path=/\r\nSet-Cookie: MV_SES_KEY_vm=********; path=/; HttpOnly\r\n"
      "Set-Cookie: MV_SES_KEY_vm=; path=/; Max-Age=0\r\n");
}

TEST(RandomKeyTest, KeysAre32HexDigitsAndDiffer) {
  std::set<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    std::string key = RandomKey::make()->text();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    keys.insert(key);
  }
  // A set drops duplicates, so 20 entries mean that no key came twice.
  EXPECT_EQ(keys.size(), 20u);
}

TEST(StatementTextTest, QuotesAndPlainNames) {
  // Both quotes and the backslash each get one backslash in front, while the slash stays as it is.
  // Null gives an empty text.
  EXPECT_STREQ(StatementText::quote("say \"hi\" \\o/")->text(), "say \\\"hi\\\" \\\\o/");
  EXPECT_STREQ(StatementText::quote(static_cast<const char*>(nullptr))->text(), "");
  EXPECT_TRUE(StatementText::isPlainName("wit_x_1"));
  // The empty name is refused too, and so are letters outside ASCII.
  for (const char* name : {"", "a b", "a;b", "a.b", "a\"", "\xe9t\xe9"})
    EXPECT_FALSE(StatementText::isPlainName(name)) << name;
}

}  // namespace
