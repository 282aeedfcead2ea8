// Templates rendered through the client interface: the status line, what a template sees, escaping, the page
// pieces, templates that do not compile and the line their error names, and the compiled templates a session
// keeps: reused for the same text, compiled afresh for a change committed elsewhere or rolled back here.
#include <gtest/gtest.h>

#include <map>

#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"
#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/Session.h"
#include "zdb/TemplateRenderer.h"
#include "zdb/TemplateStore.h"
#include "zdb/WriteTransaction.h"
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

TEST_P(ZdbTemplatesTest, ObjectValuesAreEscapedAndMissingOnesFallBackToTheSession) {
  zdb::addObject(db_.store(), "Shop::Note", "n1", {{"text", "<b>&\"'</b>"}, {"colour", "red"}});
  zdb::addObject(db_.store(), "Shop::Note", "n2", {{"text", "plain"}});
  ASSERT_EQ(exec(s(), "String colour; colour = \"grey\";"), 0);
  struct Case {
    const char* text;
    const char* body;
  } cases[] = {
      {"{{#Shop::Note}}{{text}};{{/Shop::Note}}", "&lt;b&gt;&amp;&quot;&apos;&lt;/b&gt;;plain;"},
      {"{{#Shop::Note}}{{{text}}}|{{&text}};{{/Shop::Note}}", "<b>&\"'</b>|<b>&\"'</b>;plain|plain;"},
      // An object without the attribute shows the session's variable of that name.
      {"{{#Shop::Note}}{{colour}};{{/Shop::Note}}", "red;grey;"},
      {"{{#Shop::Note}}[{{size}}]{{^size}}none{{/size}}{{/Shop::Note}}", "[]none[]none"},
      {"{{#Shop::Note}}{{wit_username}}{{/Shop::Note}}", "alicealice"},
      // A class named twice in a page, and inside another class's section.
      {"{{#Shop::Note}}{{oid}} {{/Shop::Note}}{{#Shop::Note}}{{oid}} {{/Shop::Note}}",
       "Shop::Note::n1 Shop::Note::n2 Shop::Note::n1 Shop::Note::n2 "},
      {"{{#Shop::Picture}}{{#Shop::Note}}{{title}}:{{oid}} {{/Shop::Note}}{{/Shop::Picture}}",
       "Logo:Shop::Note::n1 Logo:Shop::Note::n2 "},
      {"{{#Shop::Note}}{{Shop::Note.text}}{{/Shop::Note}}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(page(c.text).second, c.body);
  }

  ASSERT_EQ(
      exec(s(),
           "Shop::Note self;self = (Shop::Note)Morvane::HTML_Template.convertToOid(\"Shop::Note::n1\");"),
      0);
  EXPECT_EQ(page("{{self.text}}|{{{self.text}}}|{{#self}}{{oid}} {{colour}}{{/self}}").second,
            "&lt;b&gt;&amp;&quot;&apos;&lt;/b&gt;|<b>&\"'</b>|Shop::Note::n1 red");
  ASSERT_EQ(exec(s(),
                 "undefVar self;Shop::Picture self;self = (Shop::Picture)"
                 "Morvane::HTML_Template.convertToOid(\"Shop::Picture::logo\");"),
            0);
  EXPECT_EQ(page("{{#self}}{{oid}} {{title}} {{content_type}} {{content_length}}{{/self}}").second,
            "Shop::Picture::logo Logo image/png 5");
}

TEST_P(ZdbTemplatesTest, ManyObjectsComeInTheOrderOfTheirIdsWithEveryAttribute) {
  // Inserted out of order; the ids' bytewise order puts "x10" before "x2".
  std::map<std::string, int> inserted;
  {
    zdb::WriteTransaction transaction(db_.store());
    for (int i = 0; i < 300; i++) {
      const std::string id = "x" + std::to_string(i * 7 % 300);
      inserted[id] = i;
      zdb::insertObject(db_.store(), "Shop::Bulk", id,
                        {{"a", id + "-a"}, {"b", std::to_string(i)}, {"c", i % 3 == 0 ? "" : "&"}});
    }
    transaction.commit();
  }
  std::string expected;
  for (const auto& [id, i] : inserted) {
    expected +=
        "Shop::Bulk::" + id + "=" + id + "-a," + std::to_string(i) + "," + (i % 3 == 0 ? "" : "&amp;") + "\n";
  }
  EXPECT_EQ(page("{{#Shop::Bulk}}{{oid}}={{a}},{{b}},{{c}}\n{{/Shop::Bulk}}").second, expected);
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

// The page a session renders of the template name: its status line and body joined, or the error's text.
std::string pageOf(zdb::Session& session, const std::string& name) {
  try {
    session.execute("List<String> MV_templateData;MV_templateData = Morvane::HTML_Template.getTemplate(\"" +
                    name + "\").writeAsStringList();");
  } catch (const zdb::Error& e) {
    return e.what();
  }
  std::string joined;
  const auto& list = std::get<zdb::Strings>(session.variables().find("MV_templateData")->value);
  for (const std::string& piece : *list) joined += piece + "|";
  session.execute("MV_templateData = NIL;undefVar MV_templateData;");
  return joined;
}

int constructionOf(zdb::Session& session, const std::string& name) {
  session.execute("Integer Morvane_check; Morvane_check = Morvane::HTML_Template.getTemplate(\"" + name +
                  "\").checkConstruction();");
  int value = std::get<int>(session.variables().find("Morvane_check")->value);
  session.execute("undefVar Morvane_check;");
  return value;
}

class ZdbTemplateCacheTest : public zdbtest::BackendTest {
 protected:
  zdb::Session login() {
    zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
    return zdb::Session(zdb::Database::login(config, zdbtest::kUser, zdbtest::kPassword), zdbtest::kUser);
  }
};

TEST_P(ZdbTemplateCacheTest, TheCheckAndThePagesOfASessionShareOneCompilationUntilTheTextChanges) {
  const std::string text = "<p>{{who}}</p>";
  zdb::putTemplate(db_.store(), "t", text, false);
  zdb::Session session = login();
  session.execute("String who; who = \"alice\";");
  session.execute("Transaction.start();");
  EXPECT_EQ(constructionOf(session, "t"), 0);
  ASSERT_EQ(session.templates().size(), 1u);
  std::shared_ptr<zdb::CompiledTemplate> kept = session.templates().compiled("t", text);
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>alice</p>|");
  session.execute("Transaction.end();");
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>alice</p>|");
  // The page found the check's compilation and left it in place.
  EXPECT_EQ(session.templates().compiled("t", text), kept);
  EXPECT_EQ(session.templates().size(), 1u);

  // Another connection commits a new text: the next page is drawn from it, also inside a transaction.
  zdb::putTemplate(db_.store(), "t", "<b>{{who}}</b>", false);
  session.execute("Transaction.start();");
  EXPECT_EQ(constructionOf(session, "t"), 0);
  EXPECT_EQ(pageOf(session, "t"), "normal|<b>alice</b>|");
  session.execute("Transaction.end();");
  // A text stored by other means that no longer compiles fails its check at once, and so does its page.
  db_.store().storeTemplate(zdb::TemplateRecord{"t", false, "{{#who}}"});
  EXPECT_EQ(constructionOf(session, "t"), 1);
  EXPECT_EQ(pageOf(session, "t"),
            "The template t does not compile: Unclosed section \"who\" at 0 (line 1, column 1).");
  // A template that went is forgotten.
  zdb::removeTemplate(db_.store(), "t");
  EXPECT_EQ(pageOf(session, "t"), "There is no template \"t\".");
  EXPECT_EQ(session.templates().size(), 0u);
}

TEST_P(ZdbTemplateCacheTest, AChangeRolledBackLeavesNoCompiledTemplateBehind) {
  zdb::putTemplate(db_.store(), "t", "<p>old</p>", false);
  // The administrator's own connection may change templates inside a session's transaction.
  zdb::Session session(zdb::Database::open(zdb::readDbEnvFile(db_.envFile())), "admin");
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>old</p>|");
  session.execute("Transaction.start();");
  session.db().claimWriteLock();
  session.db().storeTemplate(zdb::TemplateRecord{"t", false, "<p>new</p>"});
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>new</p>|");
  session.execute("Transaction.rollback();");
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>old</p>|");
  // Once another connection commits the same change, it is seen.
  zdb::putTemplate(db_.store(), "t", "<p>new</p>", false);
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>new</p>|");
}

TEST_P(ZdbTemplateCacheTest, ASessionThatSeesMoreTemplatesThanItKeepsRendersEachOfThem) {
  const size_t count = zdb::TemplateCache::kDefaultEntries + 2;
  {
    zdb::WriteTransaction transaction(db_.store());
    for (size_t i = 0; i < count; i++) {
      db_.store().storeTemplate(
          zdb::TemplateRecord{"t" + std::to_string(i), false, "<p>" + std::to_string(i) + "</p>"});
    }
    transaction.commit();
  }
  zdb::Session session = login();
  for (size_t i = 0; i < count; i++) {
    ASSERT_EQ(pageOf(session, "t" + std::to_string(i)), "normal|<p>" + std::to_string(i) + "</p>|");
  }
  EXPECT_EQ(session.templates().size(), zdb::TemplateCache::kDefaultEntries);
  // The first ones went; drawn again they are compiled anew and right.
  EXPECT_EQ(pageOf(session, "t0"), "normal|<p>0</p>|");
  EXPECT_EQ(pageOf(session, "t1"), "normal|<p>1</p>|");
  EXPECT_EQ(session.templates().size(), zdb::TemplateCache::kDefaultEntries);
}

TEST_P(ZdbTemplateCacheTest, APageThatFailsToRenderLeavesTheNextPageWhole) {
  // The first page fails in the renderer (a status section used as a variable); the next gets its page.
  zdb::putTemplate(db_.store(), "t", "{{#flag}}{{error}}{{/flag}}<p>fine</p>", false);
  zdb::Session session = login();
  session.execute("Boolean flag; flag = TRUE;");
  EXPECT_NE(pageOf(session, "t").find("The template t cannot be rendered"), std::string::npos);
  session.execute("flag = FALSE;");
  EXPECT_EQ(pageOf(session, "t"), "normal|<p>fine</p>|");
}

ZDB_ON_BOTH_BACKENDS(ZdbTemplatesTest);
ZDB_ON_BOTH_BACKENDS(ZdbTemplateCacheTest);

// Where a template does not compile, the message names the tag at fault by its line and column.
TEST(TemplateCompileErrorTest, NamesTheLineOfTheTagAtFault) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      // A closing tag of another section: the closing tag is at fault, not the section it meets.
      {"<ul>\n{{#a}}\n<li>\n{{/b}}\n</ul>",
       "Misplaced closing tag \"b\" (the open section is \"a\") at 17 (line 4, column 1)"},
      {"{{#a}}\n{{#b}}\n{{/a}}\n{{/b}}",
       "Misplaced closing tag \"a\" (the open section is \"b\") at 14 (line 3, column 1)"},
      {"{{#a}}\n  {{#b}}\n  {{/a}}",
       "Misplaced closing tag \"a\" (the open section is \"b\") at 18 (line 3, column 3)"},
      {"{{^a}}x\n{{/b}}", "Misplaced closing tag \"b\" (the open section is \"a\") at 8 (line 2, column 1)"},
      {"{{#a}}{{/b}}\n{{/c}}",
       "Misplaced closing tag \"b\" (the open section is \"a\") at 6 (line 1, column 7)"},
      // Tags the way the parser reads them: triple braces, comments, other delimiters.
      {"{{#a}}{{{x}}}{{! {{/a}}\n{{/b}}",
       "Misplaced closing tag \"b\" (the open section is \"a\") at 24 (line 2, column 1)"},
      {"{{=<% %>=}}\n<%#a%>\n{{/a}}<%/b%>",
       "Misplaced closing tag \"b\" (the open section is \"a\") at 25 (line 3, column 7)"},
      // A section that is never closed is named where it opens.
      {"{{#a}}\n\n{{#b}}{{/b}}", "Unclosed section \"a\" at 0 (line 1, column 1)"},
      {"{{#a}}{{/a}}\n{{#b}}\nx", "Unclosed section \"b\" at 13 (line 2, column 1)"},
      // A closing tag with no section open.
      {"x\n{{#a}}{{/a}}\n{{/a}}", "Unopened section \"a\" at 15 (line 3, column 1)"},
      {"one\ntwo {{x", "Unclosed tag at 8 (line 2, column 5)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zdb::templateCompileError(c.text).value_or("(compiles)"), c.error) << c.text;
  }
  EXPECT_EQ(zdb::templateCompileError("{{#a}}\n{{#b}}{{/b}}\n{{/a}}"), std::nullopt);
}

}  // namespace
