// Templates rendered through the client interface: the status line, what a template sees, escaping, the page
// pieces, and templates that do not compile.
#include <gtest/gtest.h>

#include "zdb/Error.h"
#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/TemplateRenderer.h"
#include "zdb/TemplateStore.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::exec;

class ZdbTemplatesTest : public zdbtest::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    zdb::Database& store = db_.store();
    zdb::addObject(store, "Shop::Product", "p2", {{"name", "Table"}, {"price", "80"}});
    zdb::addObject(store, "Shop::Product", "p1", {{"name", "Chair <small>"}, {"price", "10"}});
    zdb::addMediaFromFile(store, "Shop::Picture", "logo", db_.writeFile("l.png", "12345"), "image/png",
                          {{"title", "Logo"}});
    ASSERT_EQ(exec(s(), "String wit_username; wit_username = \"alice\";"), 0);
  }

  zdbSession* s() const { return session_.get(); }

  // The list a template gives: its status line, then the pieces of its page.
  std::vector<std::string> render(const std::string& text) {
    zdb::putTemplate(db_.store(), "t", text, false);
    int rc = exec(s(),
                  "List<String> MV_templateData;MV_templateData = "
                  "Morvane::HTML_Template.getTemplate(\"t\").writeAsStringList();");
    if (rc != 0) {
      ADD_FAILURE() << zdbtest::errorText(s());
      return {};
    }
    std::vector<std::string> list = zdbtest::scanAll(s(), "MV_templateData");
    EXPECT_EQ(exec(s(), "MV_templateData = NIL;undefVar MV_templateData;"), 0);
    return list;
  }

  // Status line and the page joined.
  std::pair<std::string, std::string> page(const std::string& text) {
    std::vector<std::string> list = render(text);
    if (list.empty()) return {};
    std::string body;
    for (size_t i = 1; i < list.size(); i++) body += list[i];
    return {list[0], body};
  }

  zdbtest::TestSession session_{db_};
};

TEST_P(ZdbTemplatesTest, StatusSectionsSetTheStatusLine) {
  struct Case {
    const char* text;
    const char* status;
    const char* body;
  } cases[] = {
      {"Hello", "normal", "Hello"},
      {"", "normal", ""},
      {"{{#error}}No product for {{wit_username}}{{/error}}Page", "error:No product for alice", "Page"},
      {"{{#abort}}logout,rollback,/bye.html{{/abort}}gone", "abort:logout,rollback,/bye.html", "gone"},
      {"A{{#abort}}\n  keep,end\n{{/abort}}B", "abort:keep,end", "AB"},
      {"{{#error}}two\nlines{{/error}}", "error:two lines", ""},
      {"{{#error}}first{{/error}}{{#abort}}logout,end{{/abort}}{{#error}}second{{/error}}", "error:first",
       ""},
      {"{{#nothing}}{{#error}}hidden{{/error}}{{/nothing}}shown", "normal", "shown"},
      {"{{#Shop::Product}}{{#error}}bad {{oid}}{{/error}}{{/Shop::Product}}", "error:bad Shop::Product::p1",
       ""},
      {"{{#abort}}keep,end,{{{self_url}}}{{/abort}}", "abort:keep,end,", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [status, body] = page(c.text);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(body, c.body);
  }
}

TEST_P(ZdbTemplatesTest, SessionVariablesAreVisibleByNameAndEscapedUnlessTripleBraced) {
  ASSERT_EQ(exec(s(),
                 "String html; html = \"<b>&\\\"'\";String set q; q = {\"1\", \"2\", \"1\"};"
                 "Integer n; n = -42; Boolean yes, no; yes = TRUE; no = FALSE; String nothing;"),
            0);
  struct Case {
    const char* text;
    const char* body;
  } cases[] = {
      {"{{html}}", "&lt;b&gt;&amp;&quot;&apos;"},
      {"{{{html}}}|{{&html}}", "<b>&\"'|<b>&\"'"},
      {"{{#q}}[{{.}}]{{/q}}", "[1][2]"},
      {"{{n}}", "-42"},
      {"{{#yes}}Y{{/yes}}{{^yes}}y{{/yes}}{{#no}}N{{/no}}{{^no}}n{{/no}}", "Yn"},
      {"[{{nothing}}]{{^nothing}}nil{{/nothing}}", "[]nil"},
      {"{{wit_username}}", "alice"},
      {"[{{undeclared}}]", "[]"},
      {"a{{>html}}b", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page(c.text).second, c.body);
  }
}

TEST_P(ZdbTemplatesTest, ObjectsOfANamedClassAndSelf) {
  EXPECT_EQ(page("{{#Shop::Product}}{{oid}}={{name}};{{/Shop::Product}}").second,
            "Shop::Product::p1=Chair &lt;small&gt;;Shop::Product::p2=Table;");
  EXPECT_EQ(page("{{#Shop::Picture}}{{title}} {{content_type}} {{content_length}}{{/Shop::Picture}}").second,
            "Logo image/png 5");
  EXPECT_EQ(page("[{{#Shop::Nothing}}x{{/Shop::Nothing}}{{^Shop::Nothing}}none{{/Shop::Nothing}}]").second,
            "[none]");

  ASSERT_EQ(exec(s(),
                 "Shop::Product self;self = (Shop::Product)"
                 "Morvane::HTML_Template.convertToOid(\"Shop::Product::p2\");"),
            0);
  EXPECT_EQ(page("{{self.name}}/{{#self}}{{oid}} {{price}}{{/self}}").second, "Table/Shop::Product::p2 80");
  ASSERT_EQ(exec(s(), "undefVar self;"), 0);
  EXPECT_EQ(page("[{{self.name}}]").second, "[]");
}

TEST_P(ZdbTemplatesTest, EightBitTextsComeBackAsTheyAreAndListsInBytewiseOrder) {
  // Latin-1 and bytes that are no UTF-8 at all, in ids, attributes, templates and session variables.
  zdb::addObject(db_.store(), "Shop::Word", "B", {{"text", "caf\xe9 \xff\xfe"}});
  zdb::addObject(db_.store(), "Shop::Word", "a", {{"text", "\x80"}, {"Z", "upper"}, {"_x", "under"}});
  zdb::addObject(db_.store(), "Shop::Word", "_", {{"text", "~"}});
  ASSERT_EQ(exec(s(), "String v; v = \"\xe4\xf6\xfc\";"), 0);
  EXPECT_EQ(page("{{#Shop::Word}}{{oid}}:{{{text}}};{{/Shop::Word}}").second,
            "Shop::Word::B:caf\xe9 \xff\xfe;Shop::Word::_:~;Shop::Word::a:\x80;");
  EXPECT_EQ(page("{{{v}}} \xa9").second, "\xe4\xf6\xfc \xa9");
  std::optional<zdb::ObjectRecord> word = db_.store().loadObject("Shop::Word::a");
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(word->attributes, (zdb::Attributes{{"Z", "upper"}, {"_x", "under"}, {"text", "\x80"}}));
}

TEST_P(ZdbTemplatesTest, APageInPiecesIsThePageExactly) {
  std::string line(3000, 'a');
  std::string text;
  for (int i = 0; i < 5; i++) text += line + "{{wit_username}}\r\n";
  std::string expected;
  for (int i = 0; i < 5; i++) expected += line + "alice\r\n";
  std::vector<std::string> list = render(text);
  ASSERT_GT(list.size(), 2u);
  EXPECT_EQ(list[0], "normal");
  std::string joined;
  for (size_t i = 1; i < list.size(); i++) {
    EXPECT_FALSE(list[i].empty());
    joined += list[i];
  }
  EXPECT_EQ(joined, expected);
}

TEST_P(ZdbTemplatesTest, TemplatesThatDoNotCompileOrRender) {
  // A text that does not compile never gets stored ...
  try {
    zdb::putTemplate(db_.store(), "bad", "line one\n  {{#list}}open", false);
    ADD_FAILURE() << "stored a broken template";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_TEMPLATE);
    EXPECT_STREQ(e.what(),
                 "The template bad does not compile: Unclosed section \"list\" at 11 (line 2, column 3).");
  }
  EXPECT_EQ(zdb::templateCompileError("{{/x}}").value_or(""),
            "Unopened section \"x\" at 0 (line 1, column 1)");
  EXPECT_EQ(zdb::templateCompileError("ok {{x}}"), std::nullopt);

  // ... but one stored by other means is refused when it is rendered.
  db_.store().storeTemplate(zdb::TemplateRecord{"old", false, "x {{y"});
  EXPECT_EQ(exec(s(), "List<String> l; l = Morvane::HTML_Template.getTemplate(\"old\").writeAsStringList();"),
            ZDB_E_TEMPLATE);
  EXPECT_EQ(zdbtest::errorText(s()),
            "The template old does not compile: Unclosed tag at 2 (line 1, column 3).");
  EXPECT_EQ(zdbtest::variable(s(), "l").type, -1);

  zdb::putTemplate(db_.store(), "misuse", "{{error}}", false);
  EXPECT_EQ(
      exec(s(), "List<String> l; l = Morvane::HTML_Template.getTemplate(\"misuse\").writeAsStringList();"),
      ZDB_E_TEMPLATE);
  EXPECT_NE(zdbtest::errorText(s()).find("The template misuse cannot be rendered"), std::string::npos);
}

ZDB_ON_BOTH_BACKENDS(ZdbTemplatesTest);

}  // namespace
