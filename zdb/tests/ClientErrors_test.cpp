// Failures through the client interface: refused logins, statements that fail with a clear text and change
// nothing, and the error probe the connection server uses.
#include <gtest/gtest.h>

#include <fstream>

#include "zdb/Accounts.h"
#include "zdb/ObjectStore.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::errorText;
using zdbtest::exec;
using zdbtest::variable;

// Checks both halves of a failure at the C interface: the code a call returns, and the code and
// text that errorText reads back afterwards, from the session or, with a null session, for a login
// that produced none. The tests start from a store holding one object, Shop::Product::p1, and ask
// onPostgresql() where the backends differ. Statement tests work in a TestSession; login tests
// call zdbSesStart themselves with environment files written for the case.
class ZdbClientErrorsTest : public zdbtest::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base class's SetUp returns from that function only, so without this check the
    // next line would use a database that was not set up.
    if (IsSkipped()) return;
    zdb::addObject(db_.store(), "Shop::Product", "p1", {{"name", "Chair"}});
  }
};

TEST_P(ZdbClientErrorsTest, AnUnknownUserAndAWrongPasswordAreRefusedAlike) {
  // Starts as a non-null pointer that is never followed, so that the check for null below proves
  // that a refused login sets it.
  zdbSession* session = reinterpret_cast<zdbSession*>(1);
  int wrongPassword =
      zdbSesStart(&session, zdbtest::kConnection, zdbtest::kUser, "guess", db_.envFile().c_str());
  EXPECT_EQ(session, nullptr);
  int code1 = 0;
  // Read before the second login, so that text1 belongs to the wrong password and text2 to the
  // unknown user.
  std::string text1 = errorText(nullptr, &code1);
  int unknownUser =
      zdbSesStart(&session, zdbtest::kConnection, "mallory", zdbtest::kPassword, db_.envFile().c_str());
  int code2 = 0;
  std::string text2 = errorText(nullptr, &code2);
  // Codes and texts must both agree, since a difference in either would tell the caller which user
  // names exist.
  EXPECT_EQ(wrongPassword, ZDB_E_ACCOUNT);
  EXPECT_EQ(unknownUser, ZDB_E_ACCOUNT);
  EXPECT_EQ(code1, ZDB_E_ACCOUNT);
  EXPECT_EQ(code2, ZDB_E_ACCOUNT);
  EXPECT_EQ(text1, "Login refused: unknown user or wrong password.");
  EXPECT_EQ(text1, text2);
  EXPECT_EQ(text1.find("mallory"), std::string::npos);
  // An empty password is a wrong one: PostgreSQL's client library would otherwise look for a password of
  // its own in the password file of the servers' account.
  EXPECT_EQ(zdbSesStart(&session, zdbtest::kConnection, zdbtest::kUser, "", db_.envFile().c_str()),
            ZDB_E_ACCOUNT);
  EXPECT_EQ(errorText(nullptr), text1);
}

// The file a check of rights looks at: SQLite's database file, none for a database on a server.
TEST_P(ZdbClientErrorsTest, TheDatabaseFileIsNamedForSqliteOnly) {
  char path[4096];
  // Starts at -1 because 0 is a right answer for PostgreSQL; the call has to write it.
  int needed = -1;
  ASSERT_EQ(zdbDatabaseFile(db_.envFile().c_str(), path, sizeof path, &needed), 0);
  // The needed length leaves out the terminating null, so a buffer for the whole path takes needed
  // + 1 bytes.
  EXPECT_EQ(needed, static_cast<int>(std::string(path).size()));
  if (onPostgresql()) {
    EXPECT_STREQ(path, "");
  } else {
    EXPECT_EQ(path[0], '/');
    EXPECT_TRUE(std::ifstream(path).good()) << path;
    // Four bytes hold three characters and the terminator. Cutting the path is no failure: the
    // call still returns 0, and the full length in needed is how a caller notices the cut.
    char cut[4];
    ASSERT_EQ(zdbDatabaseFile(db_.envFile().c_str(), cut, sizeof cut, &needed), 0);
    EXPECT_EQ(std::string(cut), std::string(path).substr(0, 3));
    EXPECT_EQ(needed, static_cast<int>(std::string(path).size()));
  }
  // An environment file that cannot be read is a configuration error; a null name for it is the
  // caller's error and has its own code.
  EXPECT_EQ(zdbDatabaseFile((db_.envFile() + ".none").c_str(), path, sizeof path, &needed), ZDB_E_CONFIG);
  EXPECT_EQ(zdbDatabaseFile(nullptr, path, sizeof path, &needed), ZDB_E_ARGUMENT);
}

// The brackets enclose the check that this process makes, and nothing of a check the database server makes
// over the network, so that a bound the caller holds in them never waits on a server.
TEST_P(ZdbClientErrorsTest, PasswordCheckBracketsEncloseOnlyTheChecksMadeHere) {
  struct Seen {
    int entered = 0;
    int left = 0;
  } seen;
  // The lambdas capture nothing, so that they convert to plain function pointers; the counters
  // reach them through the context argument.
  auto enter = [](void* context) { static_cast<Seen*>(context)->entered++; };
  auto leave = [](void* context) { static_cast<Seen*>(context)->left++; };
  ASSERT_EQ(zdbSetPasswordCheckBrackets(enter, leave, &seen), 0);
  // One login succeeds and one is refused. With SQLite each enters and leaves once, which gives 2
  // and 2, so the bracket is shown to close after a refusal too.
  for (const char* password : {zdbtest::kPassword, "guess"}) {
    zdbSession* session = nullptr;
    zdbSesStart(&session, zdbtest::kConnection, zdbtest::kUser, password, db_.envFile().c_str());
    if (session != nullptr) zdbSesEnd(session);
  }
  // Takes the brackets away before seen goes out of scope; a later login would otherwise count
  // through a pointer to a dead local.
  EXPECT_EQ(zdbSetPasswordCheckBrackets(nullptr, nullptr, nullptr), 0);
  const int expected = onPostgresql() ? 0 : 2;
  EXPECT_EQ(seen.entered, expected);
  EXPECT_EQ(seen.left, expected);
  // An enter without a leave would open a bracket that nothing closes, so half a pair is refused.
  EXPECT_EQ(zdbSetPasswordCheckBrackets(enter, nullptr, &seen), ZDB_E_ARGUMENT);
}

TEST_P(ZdbClientErrorsTest, NetworkDeadlinesAreWholeSecondsFromOneToADay) {
  // Every pair breaks one bound and keeps the other value valid: 0 and -1 lie below one second,
  // 86401 is one more than the 24 * 3600 seconds of a day.
  for (auto [connect, statement] : {std::pair{0, 60}, {10, 0}, {-1, 60}, {86401, 60}, {10, 86401}}) {
    EXPECT_EQ(zdbSetNetworkDeadlines(connect, statement), ZDB_E_ARGUMENT) << connect << " " << statement;
  }
  // The two ends of the range, 1 and 86400, are themselves accepted.
  EXPECT_EQ(zdbSetNetworkDeadlines(1, 86400), 0);
  // The deadlines belong to no session, so moderate values are set last rather than leaving one
  // second for the connections of later tests.
  EXPECT_EQ(zdbSetNetworkDeadlines(10, 60), 0);
}

TEST_P(ZdbClientErrorsTest, SessionStartRefusalsNameTheirCause) {
  std::string noBackend = db_.writeFile("nobackend.env", "path = shop.db\n");
  // Refused below for a connection that names shop, and accepted at the end of the test for one
  // that names stock.
  std::string named = db_.envFileWith("named.env", "name = stock\n");
  struct Case {
    std::string envFile;
    const char* connection;
    int code;
    // Only a part of the message is compared, as the rest can hold paths and ports that change
    // from run to run.
    std::string fragment;
  };
  std::vector<Case> cases = {
      {db_.folder() + "/absent.env", zdbtest::kConnection, ZDB_E_CONFIG,
       "Cannot read the database environment file"},
      {noBackend, zdbtest::kConnection, ZDB_E_CONFIG, "does not say \"backend = sqlite\""},
      {named, zdbtest::kConnection, ZDB_E_CONFIG, "is that of the database stock, not of shop"},
      {db_.envFile(), "::Zandrel/Zandrel", ZDB_E_ARGUMENT, "names no database"},
  };
  if (onPostgresql()) {
    std::string conninfo = db_.store().describe();  // "shop on 127.0.0.1:PORT"
    std::string port = conninfo.substr(conninfo.rfind(':') + 1);
    // Ends without a line break, so that each case can append its own dbname and settings to the
    // conninfo line.
    std::string server = "backend = postgresql\nconninfo = host=127.0.0.1 port=" + port;
    // This database exists on the server but lacks the tables, so the connection succeeds and the
    // schema check refuses it.
    cases.push_back({db_.writeFile("other.env", server + " dbname=postgres\n"), zdbtest::kConnection,
                     ZDB_E_OPEN, "is not a Morvane database"});
    cases.push_back({db_.writeFile("none.env", server + " dbname=none\n"), zdbtest::kConnection, ZDB_E_OPEN,
                     "database \"none\" does not exist"});
    cases.push_back({db_.writeFile("down.env", "backend = postgresql\nconninfo = host=127.0.0.1 port=1\n"),
                     zdbtest::kConnection, ZDB_E_OPEN, "Cannot connect to the database"});
    // The login's password comes from zdbSesStart; one in the conninfo is refused as a
    // configuration error, not as a failed login.
    cases.push_back({db_.writeFile("account.env", server + " dbname=shop password=x\n"), zdbtest::kConnection,
                     ZDB_E_CONFIG, "gives a conninfo that names a password"});
  } else {
    std::string notADatabase = db_.writeFile("text.env", "backend = sqlite\npath = notes.txt\n");
    db_.writeFile("notes.txt",
                  "just some text that is no database at all, long enough to be read as a header");
    cases.push_back({notADatabase, zdbtest::kConnection, ZDB_E_OPEN, "notes.txt"});
    // No case creates none.db: starting a session must report the missing file, not make an empty
    // database in its place.
    cases.push_back({db_.writeFile("missing.env", "backend = sqlite\npath = none.db\n"), zdbtest::kConnection,
                     ZDB_E_OPEN, "No such file or directory"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.envFile);
    zdbSession* session = nullptr;
    EXPECT_EQ(zdbSesStart(&session, c.connection, zdbtest::kUser, zdbtest::kPassword, c.envFile.c_str()),
              c.code);
    EXPECT_EQ(session, nullptr);
    int code = 0;
    // Without a session the error is asked for with a null one.
    std::string text = errorText(nullptr, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_NE(text.find(c.fragment), std::string::npos) << text;
  }
  // The matching name is accepted, as is a connection name without a suffix.
  for (const char* connection : {"stock::Zandrel/Zandrel", "stock"}) {
    zdbSession* session = nullptr;
    ASSERT_EQ(zdbSesStart(&session, connection, zdbtest::kUser, zdbtest::kPassword, named.c_str()), 0)
        << errorText(nullptr);
    EXPECT_EQ(zdbSesEnd(session), 0);
  }
  // With nowhere to put the session the call is refused, whatever the other arguments are.
  EXPECT_EQ(zdbSesStart(nullptr, "x", "u", "p", "f"), ZDB_E_ARGUMENT);
}

TEST_P(ZdbClientErrorsTest, AFailingStatementTextChangesNothing) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  // The two variables each failing text is measured against: keep is assigned to, undefined or
  // cleared by some of them, and both must come out unchanged.
  ASSERT_EQ(exec(s,
                 "String keep; keep = \"old\"; Shop::Product p;"
                 "p = (Shop::Product)Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");"),
            0);
  struct Case {
    const char* text;
    int code;
    const char* message;
    // A variable the text declares before it fails, which must be gone again; null when the text
    // declares none.
    const char* mustNotExist;
  } cases[] = {
      {"keep = \"new\"; undefVar keep; x = \"1\";", ZDB_E_NAME, "There is no variable x (declare it first).",
       nullptr},
      {"Integer i; i = \"text\";", ZDB_E_TYPE, "Cannot assign a String to the Integer variable i.", "i"},
      {"String s; s = 5;", ZDB_E_TYPE, "Cannot assign an Integer to the String variable s.", "s"},
      {"String set t; t = \"a\";", ZDB_E_TYPE, "Cannot assign a String to the String set variable t.", "t"},
      {"List<String> l; l = {\"a\"};", ZDB_E_TYPE,
       "Cannot assign a String set to the List<String> variable l.", "l"},
      {"Boolean b; b = keep;", ZDB_E_TYPE, "Cannot assign a String to the Boolean variable b.", "b"},
      {"Shop::Picture q; q = p;", ZDB_E_TYPE,
       "Cannot assign an object of Shop::Product to the Shop::Picture variable q.", "q"},
      {"Shop::Picture q; q = (Shop::Picture)Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");",
       ZDB_E_TYPE, "The object Shop::Product::p1 is of class Shop::Product, not Shop::Picture.", "q"},
      {"Integer j; j = (Shop::Product)Morvane::HTML_Template.checkConvertString(\"x\");", ZDB_E_TYPE,
       "Cannot cast an Integer to Shop::Product.", "j"},
      {"Shop::Product r; r = Morvane::HTML_Template.convertToOid(\"Shop::Product::p7\");", ZDB_E_NOT_FOUND,
       "There is no object Shop::Product::p7.", "r"},
      {"Shop::Product r; r = Morvane::HTML_Template.convertToOid(\"p7\");", ZDB_E_ARGUMENT,
       "\"p7\" is no object reference (a class name, \"::\" and an id).", "r"},
      {"List<String> l; l = Morvane::HTML_Template.getTemplate(\"none\").writeAsStringList();",
       ZDB_E_NOT_FOUND, "There is no template \"none\".", "l"},
      {"String u; u = \"x\"; String u;", ZDB_E_NAME, "The variable u is already declared (as String).", "u"},
      {"String keep;", ZDB_E_NAME, "The variable keep is already declared (as String).", nullptr},
      {"undefVar keep keep;", ZDB_E_NAME, "There is no variable keep to undefine.", nullptr},
      {"String v; v = keep.name;", ZDB_E_TYPE, "The variable keep is a String, not an object.", "v"},
      {"String v; v = p.oid;", ZDB_E_NAME,
       "\"oid\" is no attribute name: an attribute name is a letter or \"_\" followed by letters, digits and "
       "\"_\", "
       "and not oid, content_type or content_length.",
       "v"},
      {"String v; v = Morvane::HTML_Template.checkIsExistTemplate(keep);", ZDB_E_TYPE,
       "Cannot assign an Integer to the String variable v.", "v"},
      {"Integer n; n = Morvane::HTML_Template.checkIsExistTemplate(n);", ZDB_E_TYPE,
       "The argument of checkIsExistTemplate must be a String; n is an Integer.", "n"},
      {"Session.clear(); String w; w = 1;", ZDB_E_TYPE, "Cannot assign an Integer to the String variable w.",
       "w"},
      {"Transaction.end();", ZDB_E_TRANSACTION, "No transaction is open.", nullptr},
      {"String y; Transaction.start();", ZDB_E_TRANSACTION,
       "Transaction.start() may only open a statement text, and Transaction.end() and "
       "Transaction.rollback() only close one.",
       "y"},
      {"String y; y = ", ZDB_E_SYNTAX,
       "Syntax error at line 1, column 15: expected a value, found the end of the text.", "y"},
  };
  // All cases share one session, so a leftover would also disturb later ones: several declare l,
  // q, r or v again, and would fail with "already declared" instead of their own message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(exec(s, c.text), c.code);
    int code = 0;
    EXPECT_EQ(errorText(s, &code), c.message);
    EXPECT_EQ(code, c.code);
    // The first case assigns "new" to keep and undefines it before failing on x, so both steps
    // must be undone for "old" to be found here.
    EXPECT_EQ(variable(s, "keep").text, "old");
    EXPECT_EQ(variable(s, "p").text, "Shop::Product::p1");
    if (c.mustNotExist != nullptr) {
      // Type -1 stands for a variable that does not exist, unlike ZDB_TYPE_NIL for one without a
      // value.
      EXPECT_EQ(variable(s, c.mustNotExist).type, -1);
    }
  }
}

TEST_P(ZdbClientErrorsTest, TheErrorProbeGivesTheNeededLengthAndASuccessClearsIt) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  ASSERT_NE(exec(s, "undefVar nothing;"), 0);
  const std::string expected = "There is no variable nothing to undefine.";
  int code = 0, needed = 0;
  // Filled with 'x' to show that even a buffer of one byte receives its terminator.
  char probe[1] = {'x'};
  ASSERT_EQ(zdbGetError(s, &code, probe, 1, &needed), 0);
  EXPECT_EQ(probe[0], '\0');
  EXPECT_EQ(code, ZDB_E_NAME);
  // The text has 41 characters, so the caller that probed with one byte now knows to bring 42.
  EXPECT_EQ(needed, static_cast<int>(expected.size()));
  char small[8];
  ASSERT_EQ(zdbGetError(s, &code, small, sizeof small, &needed), 0);
  // Eight bytes take seven characters and the terminator.
  EXPECT_STREQ(small, "There i");
  // The whole text is still there after two short reads: reading an error does not clear it.
  EXPECT_EQ(errorText(s), expected);
  EXPECT_EQ(zdbGetError(s, &code, nullptr, 1, &needed), ZDB_E_ARGUMENT);
  // Even an empty text needs one byte for its terminator, so a size of 0 is refused like a null
  // buffer.
  EXPECT_EQ(zdbGetError(s, &code, probe, 0, &needed), ZDB_E_ARGUMENT);

  ASSERT_EQ(exec(s, "String fine;"), 0);
  ASSERT_EQ(zdbGetError(s, &code, probe, 1, &needed), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(needed, 0);
}

TEST_P(ZdbClientErrorsTest, InterfaceMisuseIsRefused) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  // The variable none is declared but never assigned and so stays NIL, which the scans below rely
  // on.
  ASSERT_EQ(exec(s, "String text; text = \"a\"; List<String> none;"), 0);
  zdbtest::Holder holder;
  zdbScan* scan = nullptr;
  EXPECT_EQ(zdbGetVar(s, "missing", holder.get()), ZDB_E_NAME);
  EXPECT_EQ(zdbScanOpen(s, "text", &scan, 0), ZDB_E_TYPE);
  EXPECT_EQ(errorText(s), "The variable text is a String, not a collection.");
  EXPECT_EQ(zdbScanOpen(s, "missing", &scan, 0), ZDB_E_NAME);
  // A scan of none is otherwise allowed, as scanAll shows below, so the 7 alone causes the
  // refusal.
  EXPECT_EQ(zdbScanOpen(s, "none", &scan, 7), ZDB_E_ARGUMENT);
  EXPECT_EQ(zdbExecZST(s, "String z;", 1, 0), ZDB_E_ARGUMENT);
  EXPECT_EQ(zdbExecZST(s, nullptr, 0, 0), ZDB_E_ARGUMENT);
  EXPECT_EQ(zdbExecZST(nullptr, "String z;", 0, 0), ZDB_E_ARGUMENT);
  EXPECT_EQ(zdbSesEnd(nullptr), ZDB_E_ARGUMENT);
  // A NIL collection scans as empty.
  EXPECT_TRUE(zdbtest::scanAll(s, "none").empty());
  // Value holders answer for every type, also when they hold nothing.
  EXPECT_EQ(zdbGetType(holder.get()), ZDB_TYPE_NIL);
  // A holder without a value gives a null pointer, not an empty string, so callers must test it
  // before use.
  EXPECT_EQ(zdbGetStr(holder.get()), nullptr);
  EXPECT_EQ(zdbGetInt(holder.get()), 0);
  // Freeing null succeeds, whereas ending a null session above is an error.
  EXPECT_EQ(zdbFreeData(nullptr), 0);
  zdbScanClose(s, nullptr);
}

// The tests are parameterised, so they run only because the suite is instantiated here.
ZDB_ON_BOTH_BACKENDS(ZdbClientErrorsTest);

}  // namespace
