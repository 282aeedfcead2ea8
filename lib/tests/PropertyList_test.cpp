// PropertyList lookup in both case modes, insertion order and value ownership.
#include "lib/PropertyList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/String.h"

namespace {

// Collects the names by moving the list's cursor from first() until current() gives null, so they
// come out in list order. Each is copied into a std::string.
std::vector<std::string> keysOf(const PropertyList<String>& list) {
  std::vector<std::string> names;
  auto keys = list.keys();
  keys->first();
  while (const char* name = keys->current()) {
    names.push_back(name);
    keys->next();
  }
  return names;
}

}  // namespace

TEST(PropertyListTest, SetKeepsPositionAndDoesNotDeleteOldValue) {
  PropertyList<String> list;
  String one("1"), two("2"), three("3");
  list.set("a", &one);
  list.set("b", &two);
  EXPECT_EQ(list.set("a", &three), &three);
  EXPECT_EQ(keysOf(list), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list.get("a"), &three);
  // The values are locals that the list only points to; reading the replaced one shows that set()
  // left it intact.
  EXPECT_STREQ(one.text(), "1");
  EXPECT_EQ(list.get("c"), nullptr);
}

TEST(PropertyListTest, CaseModes) {
  PropertyList<String> list;
  String v("v");
  list.set("HomePage", &v);
  EXPECT_EQ(list.get("homepage"), nullptr);
  // setCaseMode() returns the previous mode, so this also checks that a new list starts
  // case-sensitive.
  EXPECT_EQ(list.setCaseMode(PropertyList<String>::IgnoreCase), PropertyList<String>::CaseSensitive);
  EXPECT_EQ(list.get("homepage"), &v);
  EXPECT_EQ(list.get("HOMEPAGE"), &v);
  list.set("caf\xe9", &v);
  EXPECT_EQ(list.get("CAF\xc9"), nullptr);  // accented letters keep their case
  EXPECT_EQ(list.get("CAF\xe9"), &v);
  // A mere prefix of a stored name must not match.
  EXPECT_EQ(list.get("HomePag"), nullptr);
}

TEST(PropertyListTest, RemoveReturnsNameOrNull) {
  PropertyList<String> list;
  String v("v");
  list.set("x", &v);
  list.set("y", &v);
  const char* name = "x";
  // Comparing two const char* compares addresses: remove() must return the very pointer it was
  // passed.
  EXPECT_EQ(list.remove(name), name);
  EXPECT_EQ(list.remove("x"), nullptr);
  EXPECT_EQ(keysOf(list), (std::vector<std::string>{"y"}));
  EXPECT_EQ(list.count(), 1);
}
