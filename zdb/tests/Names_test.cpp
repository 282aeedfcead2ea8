// The forms of class names, object ids and references, attribute, template and user names.
#include "zdb/Names.h"

#include <gtest/gtest.h>

namespace {

// Each word starts with a letter and may go on with letters, digits and underscores: "Product_2"
// passes, "2nd" does not. A third colon fails because it would begin the next word.
TEST(ZdbNamesTest, ClassNamesAreTwoOrMoreWordsJoinedByDoubleColons) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"Shop::Product", true}, {"A::B::C", true}, {"Shop::Product_2", true}, {"Shop", false},
      {"Shop::", false},       {"::Shop", false}, {"Shop:::Product", false}, {"Shop::2nd", false},
      {"Sh op::X", false},     {"", false},       {"Shop::Pro-duct", false},
  };
  for (const Case& c : cases) EXPECT_EQ(zdb::isClassName(c.name), c.valid) << c.name;
}

// What stands before the last separator must be a class name itself. "Shop::p42" therefore fails,
// as it leaves the single word "Shop". An id, unlike a class's word, may start with a digit.
TEST(ZdbNamesTest, ReferencesSplitAtTheirLastSeparator) {
  std::string cls, id;
  ASSERT_TRUE(zdb::splitObjectReference("Shop::Product::p42", cls, id));
  EXPECT_EQ(cls, "Shop::Product");
  EXPECT_EQ(id, "p42");
  ASSERT_TRUE(zdb::splitObjectReference("A::B::C::42", cls, id));
  EXPECT_EQ(cls, "A::B::C");
  EXPECT_EQ(id, "42");
  for (const char* bad :
       {"Shop::p42", "p42", "Shop::Product::", "Shop::Product::p-1", "Shop::Product::p 1", ""}) {
    EXPECT_FALSE(zdb::splitObjectReference(bad, cls, id)) << bad;
  }
}

TEST(ZdbNamesTest, AttributeTemplateAndUserNames) {
  EXPECT_TRUE(zdb::isAttributeName("name"));
  EXPECT_TRUE(zdb::isAttributeName("_x1"));
  // The first three are well formed and refused all the same, because the names are reserved.
  for (const char* bad : {"oid", "content_type", "content_length", "1x", "a-b", ""}) {
    EXPECT_FALSE(zdb::isAttributeName(bad)) << bad;
  }
  EXPECT_TRUE(zdb::isTemplateName("tm/menu"));
  EXPECT_TRUE(zdb::isTemplateName("with \"quote\" and blank"));
  EXPECT_FALSE(zdb::isTemplateName("line\nbreak"));
  // 256 characters are too many, so the limit lies below that.
  EXPECT_FALSE(zdb::isTemplateName(std::string(256, 'a')));
  EXPECT_TRUE(zdb::isUserId("o'neil\"x"));
  EXPECT_FALSE(zdb::isUserId("two words"));
  EXPECT_FALSE(zdb::isUserId(""));
}

}  // namespace
