// The get processing of a real mvconnd against a real database: templates with and without an object, a
// media object, each listed failure with its page while the session stays, a failure of the database that
// ends the session, the status lines of templates, and a public session's access check.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connd/tests/ProcessingTestSupport.h"
#include "lib/Config.h"

namespace {

using Statements = std::vector<std::string>;

// The parts are joined byte for byte: the two line breaks after kPageHeader and the one after the
// body belong to the expected answer. A test that expects a redirect can't use this helper,
// because there more header lines follow kPageHeader directly.
std::string page(const std::string& body) {
  return kGetReplies + std::string(kPageHeader) + "\r\n\r\n" + body + "\r\n";
}

// The error page brings its own header, so kPageHeader is not added here. The heading is the text
// between the h2 tags, for listed failures the number and the message, such as "3019 : The
// template ...".
std::string errorAnswer(const std::string& heading) {
  return kGetReplies + expectedErrorPage(heading) + "\r\n";
}

// This statement declares Morvane_check, which construction() then assigns again without declaring
// it. The name goes in as it is, so the helper suits names without quotes or backslashes.
std::string checks(const std::string& name) {
  return "Integer Morvane_check; Morvane_check = Morvane::HTML_Template.checkIsExistTemplate(\"" + name +
         "\");";
}

// Relies on the declaration made by checks(), so it has to come after that statement and before
// "undefVar Morvane_check;".
std::string construction(const std::string& name) {
  return "Morvane_check = Morvane::HTML_Template.getTemplate(\"" + name + "\").checkConstruction();";
}

std::string pageList(const std::string& name) {
  return "List<String> MV_templateData;MV_templateData = Morvane::HTML_Template.getTemplate(\"" + name +
         "\").writeAsStringList();";
}

// The statements of a template that passes the checks of a private session, up to its page list.
Statements templateStart(const std::string& name) {
  // Both checks share one variable, which is removed after the second. A template that fails the
  // first check therefore shows the undefVar directly after checks(), without the construction
  // statement, as the case of the template "nosuch" does.
  return {checks(name), construction(name), "undefVar Morvane_check;"};
}

// Joins the parts in the order given, so a test can mix literal statements with templateStart()
// and still compare one flat list with the log.
Statements concat(std::initializer_list<Statements> parts) {
  Statements all;
  for (const Statements& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Unlike construction(), this declares Morvane_check anew. Two object checks in a row, as for a
// media object, therefore have an undefVar between them.
std::string objectCheck(const char* method, const std::string& oid) {
  return std::string("Integer Morvane_check; Morvane_check = Morvane::HTML_Template.") + method + "(\"" +
         oid + "\");";
}

// GoogleTest builds a new fixture for each test, so a table dropped or a template changed in one
// test does not reach the next.
class GetProcessingTest : public ::testing::Test {
 protected:
  // Runs before the test body, so the settings of "shop" are stored before a LoggedInSession asks
  // for that name. The public session's test stores a second set of its own.
  void SetUp() override {
    TestInstallation::storeEnvironment(Config::ApplicationKind, "shop", shopSettings(installation, db));
  }

  // Reads the log again on each call. Tests look at back(), the newest record, so the call has to
  // stand after the request it checks and before the next one.
  std::vector<std::string> accessRecords() const { return logLines(accessLogPath(installation)); }

  // Must stay declared above db, whose initializer uses it: members are built in the order of
  // declaration and destroyed in reverse.
  TestInstallation installation;
  ShopDatabase db{installation};
};

// Two requests run in one session, the first with q and the second without. The user name appears
// in both pages, while the place of q is empty in the second.
TEST_F(GetProcessingTest, TemplateWithoutAnObjectSeesTheUserAndTheRequestsVariables) {
  LoggedInSession session("shop", kUser, kPassword);
  DebugLogMark mark(installation);
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/list\r\n", "UVAR q shoes\r\n"})),
            page("<p>alice asks for shoes</p><li>Chair</li><li>Table</li>"));
  // The whole list is compared, so an extra statement or a changed order fails as well. The
  // request's variable is defined before the template checks and removed after the page list,
  // still inside the transaction.
  EXPECT_EQ(mark.statements(),
            concat({{"Transaction.start();", "String wit_q;wit_q=\"shoes\";"},
                    templateStart("shop/list"),
                    {pageList("shop/list"), "MV_templateData = NIL;undefVar MV_templateData;",
                     "wit_q=NIL;undefVar wit_q ;", "Transaction.end();"}}));
  EXPECT_EQ(accessRecords().back(), "Get:ok template=shop/list user=alice host=pc42");
  // The variables went with the request.
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/list\r\n"})),
            page("<p>alice asks for </p><li>Chair</li><li>Table</li>"));
  EXPECT_EQ(session.exit(), 0);
}

// A form field named passwd (without the prefix of the request variables) becomes the session variable
// wit_passwd: the statement that defines it reaches the debug log with its value masked.
TEST_F(GetProcessingTest, APasswordFieldIsMaskedInTheLoggedStatement) {
  LoggedInSession session("shop", kUser, kPassword);
  DebugLogMark mark(installation);
  EXPECT_EQ(maskDate(session.get(
                {"SVAR template shop/list\r\n", "UVAR q shoes\r\n", "UVAR passwd s3cret-value\r\n"})),
            page("<p>alice asks for shoes</p><li>Chair</li><li>Table</li>"));
  // Index 1 is the statement after "Transaction.start();". It declares both names together and
  // then assigns them one by one, so the mask has to cover the second value and leave "shoes"
  // readable. With too few statements at() throws instead of reading past the end.
  EXPECT_EQ(mark.statements().at(1), "String wit_q, wit_passwd;wit_q=\"shoes\";wit_passwd=********;");
  // Searches all that was logged since the mark, not just the statements, so the value may not
  // turn up in any other kind of log line either.
  EXPECT_EQ(mark.text().find("s3cret-value"), std::string::npos) << mark.text();
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(GetProcessingTest, RequestValuesStayLiteralsAndNamesThatAreNotPlainAreLeftOut) {
  LoggedInSession session("shop", kUser, kPassword);
  DebugLogMark mark(installation);
  // A value that tries to end its literal and run statements of its own, and a name that would be one.
  const std::string value = "\"; Transaction.rollback(); String x; x = \"\\";
  // The page shows the value exactly as sent, with its quotes written as &quot; for HTML. That
  // proves the value came through the statement as plain data and lost nothing on the way.
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/list\r\n", "UVAR q " + value + "\r\n",
                                  "UVAR x;Session.clear(); v\r\n"})),
            page("<p>alice asks for &quot;; Transaction.rollback(); String x; x = &quot;\\</p>"
                 "<li>Chair</li><li>Table</li>"));
  // Each quote in the value gets a backslash and the backslash at its end is doubled. Without the
  // doubling, that last backslash would escape the quote that closes the literal. The declaration
  // lists wit_q alone, so the second field was dropped by its name.
  EXPECT_EQ(mark.statements().at(1),
            "String wit_q;wit_q=\"\\\"; Transaction.rollback(); String x; x = "
            "\\\"\\\\\";");
  EXPECT_EQ(session.exit(), 0);
}

// The class of self is the oid without its last part: "Shop::Product::p1" gives "Shop::Product".
// The template's fields, name and price, are then read from that object.
TEST_F(GetProcessingTest, TemplateWithAnObjectSeesItAsSelf) {
  LoggedInSession session("shop", kUser, kPassword);
  DebugLogMark mark(installation);
  const std::string oid = "Shop::Product::p1";
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/item\r\n", "SVAR oid " + oid + "\r\n"})),
            page("<h1>Chair</h1><p>49 EUR</p>"));
  // The oid is checked before self is declared and converted, because a failed check has to leave
  // no self behind. self goes after the page list has been fetched and before the list itself is
  // removed.
  EXPECT_EQ(mark.statements(),
            concat({{"Transaction.start();"},
                    templateStart("shop/item"),
                    {objectCheck("checkConvertString", oid), "undefVar Morvane_check;",
                     "Shop::Product self;self = (Shop::Product)Morvane::HTML_Template.convertToOid(\"" + oid +
                         "\");",
                     pageList("shop/item"), "undefVar self;",
                     "MV_templateData = NIL;undefVar MV_templateData;", "Transaction.end();"}}));
  EXPECT_EQ(accessRecords().back(), "Get:ok template=shop/item oid=Shop::Product::p1 user=alice host=pc42");
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(GetProcessingTest, MediaObjectIsSentWholeUnderTheRequestedType) {
  LoggedInSession session("shop", kUser, kPassword);
  DebugLogMark mark(installation);
  const std::string oid = "Shop::Picture::chair";
  // The answer has no kPageHeader and no line break after the data, as Content-Length counts
  // exactly the picture's bytes. The length is taken from the stored picture, so a cut or padded
  // transfer fails here.
  EXPECT_EQ(
      maskMedia(session.get({"SVAR oid " + oid + "\r\n", "SVAR ctype image/png\r\n", "UVAR q ignored\r\n"})),
      std::string(kGetReplies) + "Content-type: image/png\r\n" + kMaskedMediaValidators +
          "Content-Length: " + std::to_string(db.picture().size()) + "\r\n\r\n" + db.picture());
  // A media object is read in a READONLY transaction. The oid passes two checks, first that it
  // converts and then that it is a media object. The field q leaves no wit_q statement, since no
  // template is there to use it.
  EXPECT_EQ(
      mark.statements(),
      (Statements{"Transaction.start(READONLY);", objectCheck("checkConvertString", oid),
                  "undefVar Morvane_check;", objectCheck("checkIsMMFileSub", oid), "undefVar Morvane_check;",
                  "Shop::Picture MV_mediaData; MV_mediaData = "
                  "(Shop::Picture)Morvane::HTML_Template.convertToOid(\"" +
                      oid + "\");",
                  "MV_mediaData = NIL;undefVar MV_mediaData;", "Transaction.end();"}));
  EXPECT_EQ(accessRecords().back(), "Get:ok media=Shop::Picture::chair user=alice host=pc42");
  // In pieces of 4096 bytes: two whole ones and the rest with the last call.
  const std::string log = mark.text();
  // Counts the log lines of the calls that fetch a piece. Each search starts one character after
  // the last hit, so the same line is not found twice.
  int pieces = 0;
  for (std::size_t at = log.find("CAPI::[printMMData zdbGetMMData next]"); at != std::string::npos;
       at = log.find("CAPI::[printMMData zdbGetMMData next]", at + 1)) {
    ++pieces;
  }
  // Adding 4095 before the division rounds up: 9000 bytes would give 13095 / 4096 = 3 pieces, and
  // exactly 8192 bytes would give 2.
  EXPECT_EQ(pieces, (ShopDatabase::kPictureBytes + 4095) / 4096);
  EXPECT_EQ(session.exit(), 0);
}

// All cases run one after another in the same session, so each also shows that the failure before
// it left the session fit for use.
TEST_F(GetProcessingTest, ListedFailuresSendTheirPageAndKeepTheSession) {
  struct Case {
    std::vector<std::string> lines;
    std::string answer;
    // Empty where the request fails on its parameters, before a transaction is started.
    Statements statements;
    std::string record;
    // The error log's line names what the request asked for where the page's text does not.
    std::string errorLine;
  };
  // An object that exists but is no media object: it passes checkConvertString and fails
  // checkIsMMFileSub, which is what the case with number 3022 needs.
  const std::string p1 = "Shop::Product::p1";
  const std::string missing = "Shop::Product::nosuch";
  // The statements stop at the check that fails, but the clean-up still runs: Morvane_check and
  // wit_q are removed and the transaction finishes with end, not rollback. In the case with number
  // 3016 the "#" line follows the name ctype directly, which gives it an empty value.
  const std::vector<Case> cases = {
      {{"SVAR template nosuch\r\n"},
       errorAnswer("3019 : The template specified as 'WIT_template' does not exist."),
       {"Transaction.start();", checks("nosuch"), "undefVar Morvane_check;", "Transaction.end();"},
       "Get:error(database) user=alice host=pc42",
       "The template specified as 'WIT_template' does not exist. (template=nosuch)"},
      {{"SVAR template shop/item\r\n", "SVAR oid " + missing + "\r\n", "UVAR q x\r\n"},
       errorAnswer("3018 : The OID specified as 'WIT_oid' does not exist."),
       concat({{"Transaction.start();", "String wit_q;wit_q=\"x\";"},
               templateStart("shop/item"),
               {objectCheck("checkConvertString", missing), "undefVar Morvane_check;",
                "wit_q=NIL;undefVar wit_q ;", "Transaction.end();"}}),
       "Get:error(database) user=alice host=pc42",
       "The OID specified as 'WIT_oid' does not exist. (template=shop/item oid=Shop::Product::nosuch)"},
      {{"SVAR oid " + p1 + "\r\n", "SVAR ctype image/png\r\n"},
       // The error page alone, with its own HTML header: nothing of the requested type went out.
       errorAnswer("3022 : The OID specified as 'WIT_oid' is not media data."),
       {"Transaction.start(READONLY);", objectCheck("checkConvertString", p1), "undefVar Morvane_check;",
        objectCheck("checkIsMMFileSub", p1), "undefVar Morvane_check;", "Transaction.end();"},
       "Get:error(database) user=alice host=pc42",
       "The OID specified as 'WIT_oid' is not media data. (media=Shop::Product::p1)"},
      {{"SVAR template broken\r\n"},
       errorAnswer("3020 : There is(are) construction error(s) in the template."),
       {"Transaction.start();", checks("broken"), construction("broken"), "undefVar Morvane_check;",
        "Transaction.end();"},
       "Get:error(database) user=alice host=pc42",
       "There is(are) construction error(s) in the template. (template=broken)"},
      {{"SVAR oid " + p1 + "\r\n", "SVAR ctype\r\n", "#\r\n"},
       errorAnswer("3016 : The WIT_ctype is not specified."),
       {},
       "Get:error(parameter) user=alice host=pc42",
       "The WIT_ctype is not specified."},
      {{"UVAR q x\r\n"},
       errorAnswer("3017 : The WIT_oid is not specified."),
       {},
       "Get:error(parameter) user=alice host=pc42",
       "The WIT_oid is not specified."},
  };
  LoggedInSession session("shop", kUser, kPassword);
  for (const Case& c : cases) {
    // A new mark for each case keeps the statements of earlier cases out of the comparison.
    DebugLogMark mark(installation);
    // The first request line is printed with a failure to tell which case it was. The cases with
    // numbers 3022 and 3016 start with the same line, so their expected answers tell them apart.
    EXPECT_EQ(maskDate(session.get(c.lines)), c.answer) << c.lines[0];
    EXPECT_EQ(mark.statements(), c.statements) << c.lines[0];
    EXPECT_EQ(accessRecords().back(), c.record) << c.lines[0];
    EXPECT_EQ(logLines(errorLogPath(installation)).back(), c.errorLine) << c.lines[0];
  }
  // After all the failures a normal page with an object still comes from the same session.
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/item\r\n", "SVAR oid Shop::Product::p2\r\n"})),
            page("<h1>Table</h1><p>120 EUR</p>"));
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(GetProcessingTest, FailureOfTheDatabaseItselfExpiresTheCookiesRollsBackAndEndsTheSession) {
  LoggedInSession session("shop", kUser, kPassword);
  // The database loses a table under the running session: fetching the page of a template that lists
  // objects fails in the store.
  sqlite3* damage = nullptr;
  // The table is dropped through a separate connection, which is closed before the request, so the
  // request meets a missing table and not a lock.
  ASSERT_EQ(sqlite3_open(db.dbFile().c_str(), &damage), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(damage, "DROP TABLE attributes;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(damage);
  DebugLogMark mark(installation);
  std::string answer = maskDate(session.get({"SVAR template shop/list\r\n"}));

  // The cookie lines stand before the error page. The session cookie is set to 0 and the key
  // cookie expires, so the browser gives up a session that is about to end.
  const std::string lead = kGetReplies + sessionCookieLine("0") + expiredKeyLine();
  // rfind with position 0 matches at the very start or not at all, so this is a test for a prefix.
  ASSERT_EQ(answer.rfind(lead, 0), 0u) << answer;
  const std::string marker = "<h2>";
  const std::size_t start = answer.find(marker);
  ASSERT_NE(start, std::string::npos);
  // The message comes from the database and is cut out of the page instead of being written down
  // here. With "<h2>" at 100 and "</h2>" at 130 the text starts at 104 and has 130 - 100 - 4 = 26
  // characters.
  const std::string text = answer.substr(start + marker.size(), answer.find("</h2>") - start - marker.size());
  // The page names the failure of the statement itself.
  EXPECT_NE(text.find("attributes"), std::string::npos) << text;
  // Builds the full answer again around the text just cut out, so everything except the message
  // itself is compared with a fixed expectation.
  EXPECT_EQ(answer, lead + expectedErrorPage(text) + "\r\n");
  // The checks still pass without the table and the page list is the statement that fails. Its
  // variable is removed all the same, and the transaction ends with a rollback where a listed
  // failure has an end.
  EXPECT_EQ(mark.statements(),
            concat({{"Transaction.start();"},
                    templateStart("shop/list"),
                    {pageList("shop/list"), "MV_templateData = NIL;undefVar MV_templateData;",
                     "Transaction.rollback();"}}));
  // No exit request was sent: the process has to end by itself, with status 0. Waiting for it also
  // makes sure that the access log and the pipe are looked at after its end.
  EXPECT_EQ(session.process().wait(), 0);
  EXPECT_EQ(accessRecords().back(), "Get:error(database) user=alice host=pc42");
  EXPECT_FALSE(
      std::filesystem::exists(installation.location() + "run/pipe/MORVANE/" + std::to_string(session.pid())));
}

// Runs sql on the shop database through a connection of its own, which stays open (and holds what it locked)
// until the object goes.
class OtherConnection {
 public:
  explicit OtherConnection(const std::string& file) { sqlite3_open(file.c_str(), &db_); }
  // SQLite rolls back a transaction that is still open when its connection is closed, so a test
  // that stops early leaves no lock behind.
  ~OtherConnection() { sqlite3_close(db_); }
  // A copy would close the same connection a second time.
  OtherConnection(const OtherConnection&) = delete;
  OtherConnection& operator=(const OtherConnection&) = delete;
  // Accepts several statements separated by semicolons. SQLite stops at the first that fails, and
  // its code is returned for the caller to compare with SQLITE_OK.
  int run(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(GetProcessingTest, TemplatePagesGoOnBesideAnUncommittedWriteAndShowEachCommitAtOnce) {
  // A lock wait beyond the test's patience with a silent peer: a page that waited for the writer fails.
  writeWholeFile(db.envFile(), "backend = sqlite\npath = shop.db\nbusytimeout = 60\n");
  LoggedInSession session("shop", kUser, kPassword);
  OtherConnection other(db.dbFile());
  // BEGIN IMMEDIATE takes the write lock at once, and without a COMMIT the lock stays held during
  // the requests below. One update changes an object and the other a template, as a page depends
  // on both.
  ASSERT_EQ(other.run("BEGIN IMMEDIATE; UPDATE attributes SET value = 'Sofa' WHERE value = 'Chair';"
                      "UPDATE templates SET body = '<b>new</b>' WHERE name = 'shop/item'"),
            SQLITE_OK);
  const std::string before = page("<p>alice asks for </p><li>Chair</li><li>Table</li>");
  ASSERT_EQ(maskDate(session.get({"SVAR template shop/list\r\n"})), before);
  // The repeated request must again show "Chair", the committed value, although "Sofa" is already
  // written in the open transaction.
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/list\r\n"})), before);
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/item\r\n", "SVAR oid Shop::Product::p2\r\n"})),
            page("<h1>Table</h1><p>120 EUR</p>"));

  // Both the object and the template are seen as committed by the next page of the same session.
  ASSERT_EQ(other.run("COMMIT"), SQLITE_OK);
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/list\r\n"})),
            page("<p>alice asks for </p><li>Sofa</li><li>Table</li>"));
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/item\r\n", "SVAR oid Shop::Product::p2\r\n"})),
            page("<b>new</b>"));
  EXPECT_EQ(accessRecords().back(), "Get:ok template=shop/item oid=Shop::Product::p2 user=alice host=pc42");
}

// One request is sent again after each change to the template, through a session that stays logged
// in. The template has already been used twice by then, so an answer drawn from its earlier text
// would show up.
TEST_F(GetProcessingTest, ATemplateChangedOrRemovedWithMvdbIsSeenByTheSessionsNextGet) {
  LoggedInSession session("shop", kUser, kPassword);
  const std::vector<std::string> item = {"SVAR template shop/item\r\n", "SVAR oid Shop::Product::p2\r\n"};
  EXPECT_EQ(maskDate(session.get(item)), page("<h1>Table</h1><p>120 EUR</p>"));
  EXPECT_EQ(maskDate(session.get(item)), page("<h1>Table</h1><p>120 EUR</p>"));

  const std::string file = installation.location() + "db/item.tpl";
  // The new text has another heading tag and no price, so its page can't be confused with the old
  // one.
  writeWholeFile(file, "{{#self}}<h2>{{name}}</h2>{{/self}}");
  ASSERT_EQ(db.mvdb("template put shop/item " + file + " --public"), 0);
  EXPECT_EQ(maskDate(session.get(item)), page("<h2>Table</h2>"));

  // The removal must reach the running session as a listed failure. The session survives it, as
  // the requests after it need.
  ASSERT_EQ(db.mvdb("template remove shop/item"), 0);
  EXPECT_EQ(maskDate(session.get(item)),
            errorAnswer("3019 : The template specified as 'WIT_template' does not exist."));
  // Stored again under the old text, it is drawn from that text.
  writeWholeFile(file, "{{#self}}<h1>{{name}}</h1><p>{{price}} EUR</p>{{/self}}");
  ASSERT_EQ(db.mvdb("template put shop/item " + file + " --public"), 0);
  EXPECT_EQ(maskDate(session.get(item)), page("<h1>Table</h1><p>120 EUR</p>"));
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(GetProcessingTest, TemplateThatAbortsWithLogoutRedirectsRollsBackAndEndsTheSession) {
  LoggedInSession session("shop", kUser, kPassword);
  DebugLogMark mark(installation);
  // The answer is made of header lines alone: the cookies that end the session come first, then
  // the redirect, and no body follows.
  EXPECT_EQ(maskDate(session.get({"SVAR template bye\r\n"})),
            kGetReplies + std::string(kPageHeader) + sessionCookieLine("logout") + expiredKeyLine() +
                "Status: 302 Moved Temporarily\r\nLocation: /goodbye.html\r\n\r\n");
  EXPECT_EQ(session.process().wait(), 0);
  // The rollback comes right after the page list and before its variable is removed, the reverse
  // of the order after a database failure. The session's own variable wit_username goes last, as
  // the session ends here.
  EXPECT_EQ(mark.statements(),
            concat({{"Transaction.start();"},
                    templateStart("bye"),
                    {pageList("bye"), "Transaction.rollback();",
                     "MV_templateData = NIL;undefVar MV_templateData;", "undefVar wit_username;"}}));
  EXPECT_NE(mark.text().find("CAPI::[zdbSesEnd ok!]"), std::string::npos);
  EXPECT_EQ(accessRecords().back(), "Get:abort(logout) template=bye user=alice host=pc42");
}

TEST_F(GetProcessingTest, StatusLinesThatKeepTheSession) {
  LoggedInSession session("shop", kUser, kPassword);
  {
    // An abort without a redirect sends the page and only then ends the transaction.
    DebugLogMark mark(installation);
    EXPECT_EQ(maskDate(session.get({"SVAR template keep\r\n"})), page("<p>kept</p>"));
    // Here the transaction ends before the page list is removed; a page without an abort does
    // these two in the opposite order.
    EXPECT_EQ(mark.statements(), concat({{"Transaction.start();"},
                                         templateStart("keep"),
                                         {pageList("keep"), "Transaction.end();",
                                          "MV_templateData = NIL;undefVar MV_templateData;"}}));
    EXPECT_EQ(accessRecords().back(), "Get:abort(keep) template=keep user=alice host=pc42");
  }
  {
    // An error status sends the whole page, tells the error log and counts as success.
    EXPECT_EQ(maskDate(session.get({"SVAR template complain\r\n"})), page("<p>partly</p>"));
    EXPECT_EQ(logLines(errorLogPath(installation)).back(), "the page is incomplete");
    EXPECT_EQ(accessRecords().back(), "Get:ok template=complain user=alice host=pc42");
  }
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(GetProcessingTest, ValuesThatWouldBreakAHeaderLineAreNotUsedInOne) {
  LoggedInSession session("shop", kUser, kPassword);
  // Shows first that the template does redirect when its target is acceptable, so that the page
  // below can be put down to the refused value.
  EXPECT_EQ(maskDate(session.get({"SVAR template go\r\n", "UVAR to /next.html\r\n"})),
            kGetReplies + std::string(kPageHeader) +
                "Status: 302 Moved Temporarily\r\nLocation: /next.html\r\n\r\n");
  // Without the redirect target the page is sent.
  EXPECT_EQ(maskDate(session.get(
                {"SVAR template go\r\n", "UVAR to\r\n", urlEncode("/a\x01Set-Cookie: a=1") + "\r\n#\r\n"})),
            page("<p>stay</p>"));
  // Without the content type the media object goes out as the default type.
  EXPECT_EQ(maskMedia(session.get({"SVAR oid Shop::Picture::chair\r\n", "SVAR ctype\r\n",
                                   urlEncode("image/png\r\nSet-Cookie: a=1") + "\r\n#\r\n"})),
            std::string(kGetReplies) + "Content-type: text/html\r\n" + kMaskedMediaValidators +
                "Content-Length: " + std::to_string(db.picture().size()) + "\r\n\r\n" + db.picture());
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(GetProcessingTest, PublicSessionUsesOnlyPublicTemplatesAndIsNeverEndedByOne) {
  // Listens before the session starts, because its port has to be in the installation's settings
  // by then.
  ReportListener dispatcher;
  installation.setReportPort(dispatcher.port());
  // The account is part of the stored settings, which is why the session below logs in with "-"
  // for both user and password.
  TestInstallation::storeEnvironment(
      Config::PublicKind, "public",
      shopSettings(installation, db, {{"userid", kPublicUser}, {"passwd", kPublicPassword}}));
  LoggedInSession session("public", "-", "-");
  {
    DebugLogMark mark(installation);
    EXPECT_EQ(
        maskDate(session.get({"SVAR template private/page\r\n"})),
        errorAnswer("3025 : Access to template denied.<br>You must be logged in to use this template."));
    // The public check follows the existence check, and its refusal leaves out the construction
    // check. Session.clear() runs before the transaction ends, which it does not do in a private
    // session.
    EXPECT_EQ(
        mark.statements(),
        (Statements{
            "Transaction.start();", checks("private/page"),
            "Boolean bPublic; bPublic = Morvane::HTML_Template.checkIsPublicTemplate(\"private/page\");",
            "undefVar bPublic;", "undefVar Morvane_check;", "Session.clear();", "Transaction.end();"}));
    EXPECT_EQ(accessRecords().back(), "Get:error(database) user=web host=pc42");
  }
  {
    DebugLogMark mark(installation);
    // The same template ends a private session with a logout. Here the redirect is sent without
    // the cookie lines, and the access record says keep.
    EXPECT_EQ(maskDate(session.get({"SVAR template bye\r\n", "UVAR q x\r\n"})),
              kGetReplies + std::string(kPageHeader) +
                  "Status: 302 Moved Temporarily\r\nLocation: /goodbye.html\r\n\r\n");
    Statements statements = mark.statements();
    // back() on an empty list is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(statements.empty());
    EXPECT_EQ(statements.back(), "wit_q=NIL;undefVar wit_q ;Session.clear();");
    EXPECT_EQ(accessRecords().back(), "Get:abort(keep) template=bye user=web host=pc42");
  }
  // The session goes on; the first request's end cleared its variables, the user name among them.
  EXPECT_EQ(maskDate(session.get({"SVAR template shop/list\r\n"})),
            page("<p> asks for </p><li>Chair</li><li>Table</li>"));
  EXPECT_EQ(session.exit(), 0);
}

}  // namespace
