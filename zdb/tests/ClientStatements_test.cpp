// The statement texts the connection server sends, run through the client interface exactly as it writes
// them, with the results it relies on: the user name of the login, the request variables and their removal,
// the template checks, self, the template page led by its status line, the media object, and the
// transactions.
#include <gtest/gtest.h>

#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::exec;
using zdbtest::variable;

// What the connection server does to every request value placed between double quotes.
std::string quote(const std::string& text) {
  // The result grows byte by byte, with a backslash put before each double quote and each
  // backslash: o"neil\x becomes o\"neil\\x. Without the second case a value ending in a backslash
  // would swallow the closing quote of its literal. The surrounding quotes are left to the caller.
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// SetUp fills the store directly through the library; the tests then work on that data through
// session_, as a client would.
class ZdbClientStatementsTest : public zdbtest::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip raised in the base class only leaves the base class's SetUp, so it has to be asked
    // for here, or the lines below would go on to fill the database.
    if (IsSkipped()) return;
    zdb::Database& store = db_.store();
    // Only p1 has a price. The page test renders p1; the whole get uses p2 with a template that
    // reads nothing from self.
    zdb::addObject(store, "Shop::Product", "p1", {{"name", "Chair"}, {"price", "10"}});
    zdb::addObject(store, "Shop::Product", "p2", {{"name", "Table"}});
    // 10003 bytes need three transfer pieces, 4096 + 4096 + 1811, and the different ending shows
    // up a tail that is cut off.
    picture_ = std::string(10000, 'x') + "end";
    zdb::addMediaFromFile(store, "Shop::Picture", "logo", db_.writeFile("logo.png", picture_), "image/png",
                          {});
    // The last argument is the public flag: tm/menu is open and product is not, which the template
    // checks below tell apart.
    zdb::putTemplate(store, "tm/menu", "Menu for {{wit_username}}", true);
    // This body reaches self in two ways, by a dotted name and as a section in which oid and price
    // are looked up on the object.
    zdb::putTemplate(store, "product", "<h1>{{self.name}}</h1>{{#self}}{{oid}} costs {{price}}{{/self}}",
                     false);
  }

  // The connection server's getInteger and getBoolean: -1 when the variable is missing or of another type.
  int getInteger(const std::string& name) {
    // The type is tested before the number is read, because 0 means success to the callers and a
    // missing variable must not look like it.
    auto v = variable(session_.get(), name);
    return v.type == ZDB_TYPE_INTEGER ? v.integer : -1;
  }
  int getBoolean(const std::string& name) {
    // False and true arrive as 0 and 1, so -1 stays free for "no such boolean".
    auto v = variable(session_.get(), name);
    return v.type == ZDB_TYPE_BOOLEAN ? v.boolean : -1;
  }

  // db_ comes from a base class, so it exists before this session starts and is destroyed after
  // it. The session is already open when SetUp stores the data.
  zdbtest::TestSession session_{db_};
  // Kept as a member so that the streaming test can compare what it reads with what was stored.
  std::string picture_;
};

TEST_P(ZdbClientStatementsTest, LoginStoresTheUserNameAndTheEndRemovesIt) {
  // The name holds both characters that quote() escapes, so the comparison below fails if either
  // escape is lost or doubled.
  ASSERT_EQ(exec(session_.get(), "String wit_username; wit_username = \"" + quote("o\"neil\\x") + "\";"), 0)
      << zdbtest::errorText(session_.get());
  auto name = variable(session_.get(), "wit_username");
  EXPECT_EQ(name.type, ZDB_TYPE_STRING);
  EXPECT_EQ(name.text, "o\"neil\\x");
  ASSERT_EQ(exec(session_.get(), "undefVar wit_username;"), 0);
  // Type -1 is how variable() reports a name the session does not have; a variable that is
  // declared but empty reports ZDB_TYPE_NIL instead.
  EXPECT_EQ(variable(session_.get(), "wit_username").type, -1);
}

TEST_P(ZdbClientStatementsTest, RequestVariablesAreDefinedAndUndefinedInOneStatementEach) {
  // q = {1, 2}, name = Bob, empty without a value, in that key order.
  const std::string define = "String name, empty;String set q;empty = NIL;name=\"Bob\";q={\"1\",\"2\"};";
  ASSERT_EQ(exec(session_.get(), define), 0) << zdbtest::errorText(session_.get());
  EXPECT_EQ(variable(session_.get(), "name").text, "Bob");
  // Declared as String, yet the type reported is that of the value, so NIL can be told from a
  // String with text.
  EXPECT_EQ(variable(session_.get(), "empty").type, ZDB_TYPE_NIL);
  EXPECT_EQ(variable(session_.get(), "q").type, ZDB_TYPE_STRINGSET);
  EXPECT_EQ(zdbtest::scanAll(session_.get(), "q"), (std::vector<std::string>{"1", "2"}));

  // The values are set to NIL first; then one undefVar takes all the names, separated by blanks,
  // with a blank before the semicolon as well.
  ASSERT_EQ(exec(session_.get(), "q=NIL;name=NIL;empty=NIL;undefVar q name empty ;"), 0)
      << zdbtest::errorText(session_.get());
  for (const char* gone : {"q", "name", "empty"}) EXPECT_EQ(variable(session_.get(), gone).type, -1) << gone;
}

TEST_P(ZdbClientStatementsTest, AQuotedValueArrivesWithItsQuotesAndBackslashes) {
  // The value is say "hi" C:\dir and travels as say \"hi\" C:\\dir; the statement parser has to
  // take the added backslashes off again.
  ASSERT_EQ(exec(session_.get(), "String v;v=\"" + quote("say \"hi\" C:\\dir") + "\";"), 0);
  EXPECT_EQ(variable(session_.get(), "v").text, "say \"hi\" C:\\dir");
}

TEST_P(ZdbClientStatementsTest, PublicSessionsClearEverySessionVariable) {
  ASSERT_EQ(exec(session_.get(), "String wit_username; wit_username = \"alice\";"), 0);
  ASSERT_EQ(exec(session_.get(), "String a;String set s;a=\"1\";s={\"x\"};"), 0);
  // Only the request variables are named here. wit_username is left for Session.clear() to remove,
  // which the next check depends on.
  ASSERT_EQ(exec(session_.get(), "s=NIL;a=NIL;undefVar s a ;Session.clear();"), 0)
      << zdbtest::errorText(session_.get());
  EXPECT_EQ(variable(session_.get(), "wit_username").type, -1);
  // A second round: clear() also works as a statement of its own and removes a variable that was
  // declared but never given a value.
  ASSERT_EQ(exec(session_.get(), "String b;"), 0);
  ASSERT_EQ(exec(session_.get(), "Session.clear();"), 0);
  EXPECT_EQ(variable(session_.get(), "b").type, -1);
}

TEST_P(ZdbClientStatementsTest, TemplateChecksGiveTheirIntegersAndBooleans) {
  struct Case {
    const char* name;
    int exists;  // 0 = exists
    int isPublic;
  } cases[] = {{"tm/menu", 0, 1}, {"product", 0, 0}, {"missing", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round declares the variable afresh and undefines it at its end, so no result of one
    // template can be read as that of the next.
    ASSERT_EQ(exec(session_.get(), "Integer Morvane_check;"), 0);
    ASSERT_EQ(exec(session_.get(),
                   "Morvane_check = Morvane::HTML_Template.checkIsExistTemplate(\"" + quote(c.name) + "\");"),
              0);
    // Any answer other than 0 counts as "does not exist", whatever its number, so "missing"
    // expects 1 here without fixing the value the check returns.
    EXPECT_EQ(getInteger("Morvane_check") == 0 ? 0 : 1, c.exists);
    // Asked for the missing template too: that has to give false with result 0, not a failed
    // statement.
    ASSERT_EQ(
        exec(session_.get(), "Boolean bPublic; bPublic = Morvane::HTML_Template.checkIsPublicTemplate(\"" +
                                 quote(c.name) + "\");"),
        0);
    EXPECT_EQ(getBoolean("bPublic"), c.isPublic);
    ASSERT_EQ(exec(session_.get(), "undefVar bPublic;"), 0);
    // checkConstruction is called on what getTemplate returns, so it is asked only where the
    // template exists.
    if (c.exists == 0) {
      ASSERT_EQ(exec(session_.get(), "Morvane_check = Morvane::HTML_Template.getTemplate(\"" + quote(c.name) +
                                         "\").checkConstruction();"),
                0);
      EXPECT_EQ(getInteger("Morvane_check"), 0);
    }
    ASSERT_EQ(exec(session_.get(), "undefVar Morvane_check;"), 0);
    // The last value was an integer, so -1 can only mean that the variable itself is gone.
    EXPECT_EQ(getInteger("Morvane_check"), -1);
  }
}

TEST_P(ZdbClientStatementsTest, TheMediaCheckSaysWhichObjectsPublicSessionsMaySend) {
  // The trailing true opens this object to public sessions; logo was stored in SetUp without it
  // and stays closed.
  zdb::addMediaFromFile(db_.store(), "Shop::Picture", "open", db_.writeFile("open.png", "o"), "image/png", {},
                        true);
  // Beside the open and the closed picture stand an object without media, an id that does not
  // exist and a text that is no reference. Those three answer false as well, and the statement
  // still succeeds.
  struct Case {
    const char* oid;
    int isPublic;
  } cases[] = {{"Shop::Picture::open", 1},
               {"Shop::Picture::logo", 0},
               {"Shop::Product::p1", 0},
               {"Shop::Picture::none", 0},
               {"no reference", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    ASSERT_EQ(exec(session_.get(), "Boolean bPublic; bPublic = Morvane::HTML_Template.checkIsPublicMedia(\"" +
                                       quote(c.oid) + "\");"),
              0)
        << zdbtest::errorText(session_.get());
    EXPECT_EQ(getBoolean("bPublic"), c.isPublic);
    ASSERT_EQ(exec(session_.get(), "undefVar bPublic;"), 0);
  }
  // The two media objects are logo from SetUp and open from this test; the two products are not
  // counted.
  long objects = 0;
  long publicObjects = 0;
  ASSERT_EQ(zdbCountMedia(session_.get(), &objects, &publicObjects), 0);
  EXPECT_EQ(objects, 2);
  EXPECT_EQ(publicObjects, 1);
  EXPECT_EQ(zdbCountMedia(session_.get(), nullptr, &publicObjects), ZDB_E_ARGUMENT);
}

TEST_P(ZdbClientStatementsTest, AStoredTemplateThatNoLongerCompilesFailsTheConstructionCheck) {
  // Stored behind mvdb's back, as an older or damaged database might hold it.
  db_.store().storeTemplate(zdb::TemplateRecord{"broken", true, "{{#a}}"});
  ASSERT_EQ(exec(session_.get(), "Integer Morvane_check;"), 0);
  // The statement itself succeeds. That the section {{#a}} is never closed shows only in the
  // integer it stores.
  ASSERT_EQ(exec(session_.get(),
                 "Morvane_check = Morvane::HTML_Template.getTemplate(\"broken\").checkConstruction();"),
            0);
  EXPECT_NE(getInteger("Morvane_check"), 0);
  // Needed beside the check above: -1 is what getInteger gives for a missing variable, which would
  // also differ from 0 and let the test pass for the wrong reason.
  EXPECT_NE(getInteger("Morvane_check"), -1);
}

TEST_P(ZdbClientStatementsTest, ObjectReferenceChecks) {
  // An object can be convertible without being media, as p1 is; the references that cannot be
  // converted fail the media check too.
  struct Case {
    const char* oid;
    bool convertible;
    bool media;
  } cases[] = {
      {"Shop::Product::p1", true, false},
      {"Shop::Picture::logo", true, true},
      {"Shop::Product::p9", false, false},
      {"Shop::p1", false, false},
      {"p1", false, false},
      {"Shop::Product::p-1", false, false},
      {"Shop::Product::p1\" x", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oid);
    // The result of exec is not tested here, because only the integer counts: if a statement
    // leaves no integer behind, getInteger gives -1, which reads as "no".
    exec(session_.get(),
         "Integer Morvane_check; Morvane_check = Morvane::HTML_Template.checkConvertString(\"" +
             quote(c.oid) + "\");");
    EXPECT_EQ(getInteger("Morvane_check") == 0, c.convertible);
    exec(session_.get(), "undefVar Morvane_check;");
    exec(session_.get(), "Integer Morvane_check; Morvane_check = Morvane::HTML_Template.checkIsMMFileSub(\"" +
                             quote(c.oid) + "\");");
    EXPECT_EQ(getInteger("Morvane_check") == 0, c.media);
    exec(session_.get(), "undefVar Morvane_check;");
    EXPECT_EQ(getInteger("Morvane_check"), -1);
  }
}

TEST_P(ZdbClientStatementsTest, SelfIsTheObjectOfTheOidAndTheTemplateSeesIt) {
  const std::string oid = "Shop::Product::p1";
  // The reference arrives as text; convertToOid finds the object and the cast gives it the
  // declared class of self.
  ASSERT_EQ(
      exec(session_.get(), "Shop::Product self;self = (Shop::Product)Morvane::HTML_Template.convertToOid(\"" +
                               quote(oid) + "\");"),
      0)
      << zdbtest::errorText(session_.get());
  auto self = variable(session_.get(), "self");
  EXPECT_EQ(self.type, ZDB_TYPE_OBJECT);
  EXPECT_EQ(self.text, oid);

  // The page is rendered by this statement from the session's variables, so self has to be set
  // before it.
  ASSERT_EQ(exec(session_.get(),
                 "List<String> MV_templateData;MV_templateData = "
                 "Morvane::HTML_Template.getTemplate(\"product\").writeAsStringList();"),
            0)
      << zdbtest::errorText(session_.get());
  auto page = zdbtest::scanAll(session_.get(), "MV_templateData");
  // An ASSERT, since page[0] below would be read out of bounds if the list were empty.
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page[0], "normal");
  std::string body;
  // The text after the status line may be split over several list elements, so it is joined and
  // the test does not depend on where the splits fall.
  for (size_t i = 1; i < page.size(); i++) body += page[i];
  // {{self.name}} gives Chair; the section then runs once for the object, with its reference as
  // oid and 10 as price.
  EXPECT_EQ(body, "<h1>Chair</h1>Shop::Product::p1 costs 10");

  ASSERT_EQ(exec(session_.get(), "undefVar self;"), 0);
  ASSERT_EQ(exec(session_.get(), "MV_templateData = NIL;undefVar MV_templateData;"), 0);
  EXPECT_EQ(variable(session_.get(), "self").type, -1);
  EXPECT_EQ(variable(session_.get(), "MV_templateData").type, -1);
}

TEST_P(ZdbClientStatementsTest, MediaVariableStreamsTheStoredBytes) {
  // The transaction stays open over the whole transfer and ends only after the variable has been
  // removed.
  ASSERT_EQ(exec(session_.get(), "Transaction.start(READONLY);"), 0);
  int r = exec(session_.get(),
               "Shop::Picture MV_mediaData; MV_mediaData = (Shop::Picture)"
               "Morvane::HTML_Template.convertToOid(\"Shop::Picture::logo\");");
  ASSERT_EQ(r, 0) << zdbtest::errorText(session_.get());
  zdbtest::MediaRead read = zdbtest::readMedia(session_.get(), "MV_mediaData");
  EXPECT_EQ(read.startResult, 0);
  // ZDB_NO_MORE comes together with the last bytes, not in place of them, so the read is complete
  // although the result is not 0.
  EXPECT_EQ(read.lastResult, ZDB_NO_MORE);
  EXPECT_EQ(read.stopResult, 0);
  EXPECT_EQ(read.bytes, picture_);
  ASSERT_EQ(exec(session_.get(), "MV_mediaData = NIL;undefVar MV_mediaData;"), 0);
  ASSERT_EQ(exec(session_.get(), "Transaction.end();"), 0);
}

// One get of a template with an object, statement by statement as the connection server runs it, for a
// private session; every result it tests is 0.
TEST_P(ZdbClientStatementsTest, AWholeTemplateGetWithAnObject) {
  // A plain pointer for the lambda and the calls below; it stays valid until the session is ended
  // in the last line.
  zdbSession* s = session_.get();
  // EXPECT rather than ASSERT: a failing statement is reported with its text and the rest of the
  // sequence still runs.
  auto ok = [&](const std::string& text) {
    EXPECT_EQ(exec(s, text), 0) << text << ": " << zdbtest::errorText(s);
  };
  // The user name is set before the transaction and removed after it, since it belongs to the
  // login and not to the single request.
  ok("String wit_username; wit_username = \"alice\";");
  ok("Transaction.start();");
  ok("String q;q=\"a\";");
  ok("Integer Morvane_check;");
  ok("Morvane_check = Morvane::HTML_Template.checkIsExistTemplate(\"tm/menu\");");
  EXPECT_EQ(getInteger("Morvane_check"), 0);
  ok("Morvane_check = Morvane::HTML_Template.getTemplate(\"tm/menu\").checkConstruction();");
  EXPECT_EQ(getInteger("Morvane_check"), 0);
  ok("undefVar Morvane_check;");
  ok("Integer Morvane_check; Morvane_check = "
     "Morvane::HTML_Template.checkConvertString(\"Shop::Product::p2\");");
  EXPECT_EQ(getInteger("Morvane_check"), 0);
  ok("undefVar Morvane_check;");
  ok("Shop::Product self;self = (Shop::Product)Morvane::HTML_Template.convertToOid(\"Shop::Product::p2\");");
  ok("List<String> MV_templateData;MV_templateData = "
     "Morvane::HTML_Template.getTemplate(\"tm/menu\").writeAsStringList();");
  // The name in the page comes from the variable set at login, which shows that templates see
  // session variables as well as self.
  EXPECT_EQ(zdbtest::scanAll(s, "MV_templateData"), (std::vector<std::string>{"normal", "Menu for alice"}));
  ok("undefVar self;");
  ok("MV_templateData = NIL;undefVar MV_templateData;");
  ok("q=NIL;undefVar q ;");
  ok("Transaction.end();");
  ok("undefVar wit_username;");
  // release() takes the session away from the fixture, which would otherwise end it a second time,
  // and lets the result of zdbSesEnd be tested.
  EXPECT_EQ(zdbSesEnd(session_.release()), 0);
}

ZDB_ON_BOTH_BACKENDS(ZdbClientStatementsTest);

}  // namespace
