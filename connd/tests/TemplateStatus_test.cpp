// The status line of a template's page: the three known forms, abort lines with and without a redirect, and
// lines of no known form, which are sent as a page and reported rather than guessed at.
#include "connd/TemplateStatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Maps a null pointer to "<null>", so one string comparison checks both a field's presence and its
// text. An empty but non-null string yields "" and fails against "<null>".
std::string textOf(const std::unique_ptr<String>& text) { return text ? text->text() : "<null>"; }

TEST(TemplateStatusTest, KnownForms) {
  struct Case {
    const char* line;
    const char* status;
    const char* errorText;
    const char* action;
    const char* transaction;
    const char* location;
  };
  const std::vector<Case> cases = {
      {"normal", "normal", "<null>", "<null>", "<null>", "<null>"},
      {"error:the page is incomplete", "error", "the page is incomplete", "<null>", "<null>", "<null>"},
      {"error:", "error", "<null>", "<null>", "<null>", "<null>"},
      {"abort:logout,rollback,/goodbye.html", "abort", "<null>", "logout", "rollback", "/goodbye.html"},
      {"abort:keep,end", "abort", "<null>", "keep", "end", "<null>"},
      {"abort:keep,end,", "abort", "<null>", "keep", "end", "<null>"},
      {"abort:keep,end,http://x/?a=1,b", "abort", "<null>", "keep", "end", "http://x/?a=1,b"},
      {"abort:keep,endandmore", "abort", "<null>", "keep", "endandmore", "<null>"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TemplateStatus> status = TemplateStatus::parse(c.line);
    EXPECT_EQ(textOf(status->status), c.status) << c.line;
    EXPECT_EQ(textOf(status->errorText), c.errorText) << c.line;
    EXPECT_EQ(textOf(status->action), c.action) << c.line;
    EXPECT_EQ(textOf(status->transaction), c.transaction) << c.line;
    EXPECT_EQ(textOf(status->location), c.location) << c.line;
  }
}

TEST(TemplateStatusTest, LineOfNoKnownFormIsAnErrorThatNamesTheLine) {
  // Matching is exact: a capital letter or one trailing space is enough to make a line unknown.
  for (const char* line : {"Normal", "normal ", "", "finished", "ERROR:x"}) {
    std::unique_ptr<TemplateStatus> status = TemplateStatus::parse(line);
    EXPECT_TRUE(status->is("error")) << line;
    EXPECT_EQ(textOf(status->errorText), std::string("The template's status line \"") + line +
                                             "\" has no known form; the page was sent as a normal one.")
        << line;
    EXPECT_EQ(status->location, nullptr);
  }
  // A null line has its own message, while the empty line above is quoted as "".
  std::unique_ptr<TemplateStatus> none = TemplateStatus::parse(nullptr);
  EXPECT_TRUE(none->is("error"));
  EXPECT_EQ(textOf(none->errorText),
            "The template's page has no status line; the page was sent as a normal one.");
}

TEST(TemplateStatusTest, AbortWithoutItsTwoWordsKeepsTheSessionAndRollsBack) {
  // One bad part discards the others: "abort:,end" ends in rollback although "end" is well formed,
  // and "abort:logout;end,/x" loses its redirect.
  for (const char* line :
       {"abort:", "abort:Logout,end", "abort:logout", "abort:logout;end,/x", "abort:,end"}) {
    std::unique_ptr<TemplateStatus> status = TemplateStatus::parse(line);
    EXPECT_TRUE(status->is("abort")) << line;
    EXPECT_EQ(status->action, nullptr) << line;
    EXPECT_EQ(textOf(status->transaction), "rollback") << line;
    EXPECT_EQ(status->location, nullptr) << line;
    // A null errorText fails here too, since "<null>" contains none of these lines.
    EXPECT_NE(textOf(status->errorText).find(line), std::string::npos) << line;
  }
}

}  // namespace
