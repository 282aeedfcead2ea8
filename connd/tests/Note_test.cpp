// The notes of a request: how names are compared and converted, the order of a variable's values, quoting,
// and the comparison of session keys.
#include "connd/Note.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "connd/SessionKey.h"

namespace {

// A null list, which a lookup gives for a name never stored, becomes an empty vector, so a missing
// variable shows up as a failed comparison and not as a crash. The walk moves the list's own
// current position.
std::vector<std::string> valuesOf(List<String>* list) {
  std::vector<std::string> values;
  if (list == nullptr) return values;
  for (bool more = list->first(); more; more = list->next()) values.emplace_back(list->current()->text());
  return values;
}

TEST(NoteTest, SystemVariablesIgnoreCaseAndReplaceTheirValue) {
  Note note(nullptr);
  note.putSystemVariable("urlPath", "/a");
  note.putSystemVariable("URLPATH", String("/b"));
  // The lookup spells the name in a third way. ASSERT stops the test here because the next line
  // dereferences the result.
  ASSERT_NE(note.systemVariable("urlpath"), nullptr);
  EXPECT_STREQ(note.systemVariable("urlpath")->text(), "/b");
  EXPECT_EQ(note.systemVariables()->count(), 1);
  EXPECT_EQ(note.systemVariable("other"), nullptr);
}

TEST(NoteTest, UserVariablesKeepTheirValuesInArrivalOrderUnderConvertedNames) {
  Note note(nullptr);
  note.addUserVariable("wit_a.b", "1");
  // Both conversions meet here: the dot in "wit_a.b" becomes an underscore and case is ignored, so
  // "WIT_A_B" adds a second value to the same name. "wit_a.b.c" becomes "wit_a_b_c" and stays
  // apart, which leaves two names for three values.
  note.addUserVariable("WIT_A_B", String("2"));
  note.addUserVariable("wit_a.b.c", "3");
  EXPECT_EQ(valuesOf(note.userVariables()->get("wit_a_b")), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(valuesOf(note.userVariables()->get("wit_a_b_c")), (std::vector<std::string>{"3"}));
  EXPECT_EQ(note.userVariables()->count(), 2);
}

TEST(NoteTest, GetVariablesCompareExactly) {
  NoteForGet note(nullptr);
  note.putRequestVariable("template", "t1");
  note.putRequestVariable("Template", "t2");
  note.putRequestVariable("oid", "Shop::Item::1");
  note.addGetUserVariable("wit_x.y", "1");
  note.addGetUserVariable("WIT_x.y", "2");
  ASSERT_NE(note.templateName(), nullptr);
  EXPECT_STREQ(note.templateName()->text(), "t1");
  EXPECT_STREQ(note.requestVariable("Template")->text(), "t2");
  EXPECT_STREQ(note.oid()->text(), "Shop::Item::1");
  // A request variable that was never put reads as null, not as an empty string.
  EXPECT_EQ(note.ctype(), nullptr);
  // Dots are converted for get variables too, but case is kept, so the two spellings hold one
  // value each.
  EXPECT_EQ(valuesOf(note.getUserVariables()->get("wit_x_y")), std::vector<std::string>{"1"});
  EXPECT_EQ(valuesOf(note.getUserVariables()->get("WIT_x_y")), std::vector<std::string>{"2"});
}

TEST(NoteTest, QuoteAndNormalizeName) {
  NoteForGet note(nullptr);
  EXPECT_STREQ(note.quote(String("say \"hi\" \\ bye"))->text(), "say \\\"hi\\\" \\\\ bye");
  EXPECT_STREQ(note.quote(String(""))->text(), "");
  // Adjacent dots are converted one by one and not merged, hence the double underscore.
  EXPECT_STREQ(note.normalizeName(String("a.b..c"))->text(), "a_b__c");
}

TEST(NoteTest, LoginAndLogoutValues) {
  NoteForLogin login(nullptr);
  EXPECT_EQ(login.userid(), nullptr);
  EXPECT_EQ(login.passwd(), nullptr);
  login.setUserid("alice");
  login.setPasswd("a b c");
  EXPECT_STREQ(login.userid()->text(), "alice");
  EXPECT_STREQ(login.passwd()->text(), "a b c");
  NoteForLogout logout(nullptr);
  EXPECT_EQ(logout.logoutPage(), nullptr);
  logout.setLogoutPage("/bye.html");
  EXPECT_STREQ(logout.logoutPage()->text(), "/bye.html");
}

TEST(SessionKeyTest, OnlyTheWholeKeyMatches) {
  const String own("00112233445566778899aabbccddeeff");
  // After the exact match come a changed last digit, the same digits in upper case, one digit too
  // few, one too many, an empty and a null given key, and finally a session that has no key
  // itself.
  const std::vector<std::tuple<const String*, const char*, bool>> cases = {
      {&own, "00112233445566778899aabbccddeeff", true},
      {&own, "00112233445566778899aabbccddeefe", false},
      {&own, "00112233445566778899AABBCCDDEEFF", false},
      {&own, "00112233445566778899aabbccddeef", false},
      {&own, "00112233445566778899aabbccddeeff0", false},
      {&own, "", false},
      {&own, nullptr, false},
      {nullptr, "00112233445566778899aabbccddeeff", false},
  };
  for (const auto& [key, given, expected] : cases) {
    // Streaming a null const char* is undefined, so the null case prints a substitute text.
    EXPECT_EQ(SessionKey::matches(key, given), expected) << (given ? given : "<null>");
  }
  // Plain string equality would accept this pair; an empty session key must match nothing.
  const String empty("");
  EXPECT_FALSE(SessionKey::matches(&empty, ""));
}

}  // namespace
