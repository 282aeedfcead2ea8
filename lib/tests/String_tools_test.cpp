// In the administration tools an empty String equals a null text only, never "".
#include <gtest/gtest.h>

#include "lib/String.h"

TEST(StringToolsBuildTest, EmptyEqualsNullOnly) {
  String empty;
  EXPECT_TRUE(empty.equals(nullptr));
  EXPECT_FALSE(empty.equals(""));
  EXPECT_TRUE(String("x").equals("x"));
}
