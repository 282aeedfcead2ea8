// Growth, comparison and conversion of String in the servers' build.
#include "lib/String.h"

#include <gtest/gtest.h>

#include <string>

// Checks String through its public calls, against small tables of input and expected result or a
// std::string built alongside. Each test makes its own Strings, so no test depends on another.
// Capacity follows (length / 64 + 1) * 64, which leaves room for the closing zero: 63 characters
// give 64, while 64 already give 128.
TEST(StringTest, CapacityIsSmallestMultipleOf64AboveLength) {
  struct Case {
    int length;
    int capacity;
  } cases[] = {{0, 64}, {1, 64}, {63, 64}, {64, 128}, {127, 128}, {128, 192}};
  for (const Case& c : cases) {
    String s(std::string(c.length, 'x').c_str());
    EXPECT_EQ(s.length(), c.length);
    EXPECT_EQ(s.capacity(), c.capacity) << "length " << c.length;
  }
}

TEST(StringTest, AppendingGrowsInSteps) {
  String s(std::string(63, 'x').c_str());
  s.append('y');
  EXPECT_EQ(s.capacity(), 128);
  EXPECT_EQ(s.length(), 64);
  EXPECT_EQ(s.charAt(63), 'y');

  String t;
  t.append(std::string(200, 'a').c_str());
  EXPECT_EQ(t.capacity(), 256);
  t.append(t);  // appending itself doubles the text, even when the buffer moves
  EXPECT_EQ(std::string(t.text()), std::string(400, 'a'));
  // The source is the tail of t's own buffer: 400 - 390 = 10 characters, which makes 410. By the
  // rule of the first test 400 characters already have a capacity of 448, so this time the text
  // fits without growth.
  t.append(t.text() + 390);
  EXPECT_EQ(t.length(), 410);
}

TEST(StringTest, IntegersInDecimal) {
  struct Case {
    int number;
    const char* text;
  } cases[] = {
      {0, "0"}, {-42, "-42"}, {7, "7"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  // The smallest int is spelt -2147483647 - 1 because 2147483648 does not fit an int; for the same
  // reason a conversion cannot simply negate it.
  for (const Case& c : cases) {
    EXPECT_STREQ(String(c.number).text(), c.text);
    String s("n=");
    s.append(c.number);
    EXPECT_EQ(std::string(s.text()), std::string("n=") + c.text);
  }
}

TEST(StringTest, CharAtSubstringIndexOf) {
  String s("hello");
  EXPECT_EQ(s.charAt(0), 'h');
  EXPECT_EQ(s.charAt(5), '\0');
  EXPECT_EQ(s.charAt(500), '\0');
  EXPECT_STREQ(s.substring(2)->text(), "llo");
  EXPECT_STREQ(s.substring(5)->text(), "");
  EXPECT_EQ(s.indexOf('o'), 4);
  EXPECT_EQ(s.indexOf('h'), 0);
  EXPECT_EQ(s.indexOf('z'), -1);
  EXPECT_STREQ(String("a\\b\\c").replaceChar('\\', '/')->text(), "a/b/c");
}

TEST(StringTest, EqualsAndStartsWith) {
  String empty;
  EXPECT_TRUE(empty.equals(nullptr));
  EXPECT_TRUE(empty.equals(""));
  EXPECT_FALSE(empty.equals("a"));
  EXPECT_FALSE(String("a").equals(nullptr));
  EXPECT_TRUE(String("Morvane").equals("MORVANE", String::IgnoreCase));
  EXPECT_FALSE(String("Morvane").equals("MORVANE"));
  EXPECT_FALSE(String("Morvane").equals("Morvan"));
  EXPECT_FALSE(String("\xe9").equals("\xc9", String::IgnoreCase));  // only ASCII letters fold

  EXPECT_TRUE(empty.startsWith(nullptr));
  // Null and "" differ here: an empty String starts with null but not with "", although equals
  // accepts both above.
  EXPECT_FALSE(empty.startsWith(""));
  EXPECT_TRUE(String("USER joe").startsWith("USER"));
  EXPECT_FALSE(String("USER joe").startsWith("user"));
  EXPECT_TRUE(String("USER joe").startsWith("user", String::IgnoreCase));
  EXPECT_FALSE(String("US").startsWith("USER"));
}

TEST(StringTest, ToIntFollowsAtol) {
  struct Case {
    const char* text;
    long value;
  } cases[] = {{"42", 42}, {"  -17x", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"\t12 34", 12}};
  for (const Case& c : cases) EXPECT_EQ(String(c.text).toInt(), c.value) << c.text;
}

TEST(StringTest, ClearKeepsBufferAndCopiesAreIndependent) {
  String s(std::string(100, 'q').c_str());
  String copy(s);
  s.clear();
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.capacity(), 128);
  EXPECT_EQ(copy.length(), 100);
  String moved(std::move(copy));
  EXPECT_EQ(moved.length(), 100);
  s = moved;
  EXPECT_EQ(s.length(), 100);
}
