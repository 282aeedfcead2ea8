// Which outside values may stand inside a header or command line.
#include "frontend/HeaderText.h"

#include <gtest/gtest.h>

namespace {

TEST(HeaderTextTest, ControlCharactersMakeAValueUnusable) {
  EXPECT_TRUE(HeaderText::isClean("www.example.org:8080"));
  EXPECT_TRUE(HeaderText::isClean(""));
  EXPECT_TRUE(HeaderText::isClean("caf\xC3\xA9 and blanks"));
  for (const char* dirty : {"a\r\nSet-Cookie: x=1", "a\nb", "a\rb", "tab\there", "\x1b[0m", "del\x7f"}) {
    EXPECT_FALSE(HeaderText::isClean(dirty)) << dirty;
  }
  EXPECT_FALSE(HeaderText::isClean(nullptr));
}

}  // namespace
