// The database session manager in this process, over a real database made with mvdb, with the client
// output in a file: the account and its order of checks, the connection name, closing, the statement that
// defines a request's variables and the one that removes them, quoting, error texts and the registry of
// manager classes.
#include "connd/CAPIManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "connd/Context.h"
#include "connd/DataBaseManagerFactory.h"
#include "connd/Note.h"
#include "connd/tests/ProcessingTestSupport.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FileOutputStream.h"
#include "lib/LogInfo.h"
#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "testing/TestFiles.h"

namespace {

// Runs a CAPIManager against a real database and checks it from both sides: the statements and
// messages it leaves in the debug log, read from a DebugLogMark onwards, and the bytes the client
// gets, read from a file. A test of the fixture opens an environment, starts the manager, acts and
// calls end(). A test that opens a second environment has to end the first session before, because
// open() replaces the context while the old manager, which was given a plain pointer to it, still
// exists.
class CAPIManagerTest : public ::testing::Test {
 protected:
  // A context for environment name of kind with the settings, its client writing to a file, and a login note
  // with the account (null: none).
  void open(int kind, const char* name, const Settings& settings, const char* user = kUser,
            const char* password = kPassword) {
    // The values have to be in the registry before load() below looks the environment up by its
    // name.
    TestInstallation::storeEnvironment(kind, name, settings);
    context = std::make_unique<Context>(std::make_unique<FileOutputStream>(outputPath().c_str()));
    context->config()->load(name);
    // Without the debug level and this log file, the marks the tests set would find no statements
    // to compare.
    context->logs()->setDebugLevel(1);
    context->logs()->setDebugLog(debugLogPath(installation).c_str());
    context->decideSessionKind();
    // A null user or password leaves that half of the note unset, which is how the cases below let
    // the environment's own account step in.
    auto note = std::make_unique<NoteForLogin>(context.get());
    if (user != nullptr) note->setUserid(user);
    if (password != nullptr) note->setPasswd(password);
    context->setNote(std::move(note));
    // Made last, so that start() finds the context complete with configuration, logs, session kind
    // and note.
    manager = std::make_unique<CAPIManager>();
    manager->setContext(context.get());
  }
  void openPrivate(const Settings& extra = {}) {
    open(Config::ApplicationKind, "shop", shopSettings(installation, db, extra));
  }

  std::string outputPath() const { return installation.path("client.out"); }
  std::string output() const { return readWholeFile(outputPath()); }

  // The name of the exception start() throws, or "none".
  std::string startFailure() {
    // The name is returned rather than the type, so that a table of cases can hold the expected
    // failure as text. An exception of another family is not caught and fails the test.
    try {
      manager->start();
    } catch (const Exception& e) {
      return e.name();
    }
    return "none";
  }

  // The order of these members matters: the database is made inside the installation, and
  // destruction runs backwards, so the manager goes before the context it points to, and both go
  // before the database and its folders.
  TestInstallation installation;
  ShopDatabase db{installation};
  std::unique_ptr<Context> context;
  std::unique_ptr<CAPIManager> manager;
};

TEST_F(CAPIManagerTest, AccountIsCheckedInItsOrder) {
  struct Case {
    const char* name;
    Settings settings;
    const char* user;
    const char* password;
    const char* failure;
  };
  const Settings base = {{"dbname", "shop"}, {"dbenvfile", db.envFile()}};
  const std::vector<Case> cases = {
      {"no dbname, nothing else", {{"homepage", "/"}}, nullptr, nullptr, "NotSpecifiedDbnameException"},
      {"no dbenvfile, no account", {{"dbname", "shop"}}, nullptr, nullptr, "NotSpecifiedDbenvfileException"},
      {"no account", base, nullptr, nullptr, "NotSpecifiedAccountException"},
      {"user without password", base, kUser, nullptr, "NotSpecifiedAccountException"},
      {"wrong password", base, kUser, "nope", "AccountRefusedException"},
      {"note's account", base, kUser, kPassword, "none"},
      {"password from the environment",
       {{"dbname", "shop"}, {"dbenvfile", db.envFile()}, {"passwd", kPublicPassword}},
       kPublicUser,
       nullptr,
       "none"},
      {"environment's account",
       {{"dbname", "shop"},
        {"dbenvfile", db.envFile()},
        {"userid", kPublicUser},
        {"passwd", kPublicPassword}},
       nullptr,
       nullptr,
       "none"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // A fresh environment name for each case: stored values add up otherwise.
    const std::string name = "env" + std::to_string(index++);
    open(Config::ApplicationKind, name.c_str(), c.settings, c.user, c.password);
    EXPECT_EQ(startFailure(), c.failure) << c.name;
    EXPECT_EQ(manager->isStarted(), std::string(c.failure) == "none") << c.name;
    manager->end();
  }
}

TEST_F(CAPIManagerTest, ConnectionNameIsTheDbnameAndTheConfiguredSuffix) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  EXPECT_STREQ(manager->connectionName()->text(), "shop::Zandrel/Zandrel");
  manager->end();

  // With no value stored, the first session used the built-in suffix. The value is written before
  // the second session opens, so its name is "shop" followed by "::Other/Other".
  RegistryKey(System::productKey()).setValue(CAPIManager::kConnectionSuffixValue, "::Other/Other");
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  EXPECT_STREQ(manager->connectionName()->text(), "shop::Other/Other");
  manager->end();
}

TEST_F(CAPIManagerTest, EndClosesOnceAndDropsTheAccount) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  EXPECT_STREQ(manager->userid()->text(), kUser);
  // Set after the start, so that the log text below covers the two end() calls and nothing
  // earlier.
  DebugLogMark mark(installation);
  manager->end();
  manager->end();
  EXPECT_EQ(manager->userid(), nullptr);
  EXPECT_EQ(manager->connectionName(), nullptr);
  EXPECT_FALSE(manager->isStarted());
  const std::string log = mark.text();
  // The second search begins one character past the first hit. Finding nothing there proves that
  // the second end() did not close the session again.
  const std::size_t first = log.find("CAPI::[zdbSesEnd ok!]");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("CAPI::[zdbSesEnd ok!]", first + 1), std::string::npos);
}

TEST_F(CAPIManagerTest, ErrorTextIsReadWholeAfterAFailedStatement) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  // Removing a variable that was never defined makes the database itself refuse the statement. Its
  // name must come back in the message, which a general error text would not contain.
  EXPECT_NE(manager->execute("undefVar nosuch;"), 0);
  manager->readError();
  ASSERT_NE(manager->errorMessage(), nullptr);
  EXPECT_NE(std::string(manager->errorMessage()->text()).find("nosuch"), std::string::npos);
  EXPECT_NE(manager->errorCode(), 0);
  manager->end();
}

TEST_F(CAPIManagerTest, DefinitionIsOneStatementInTheOrderOfItsParts) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  List<String> q;
  // The number of values decides the type: q has two and becomes a "String set", name and said
  // have one and become a "String", and empty has none and becomes a "String" set to NIL. The last
  // text reads say "hi" \o/ once C++ has taken its own escapes away.
  String one("1"), two("2"), bob("Bob"), quoted("say \"hi\" \\o/");
  q.append(&one);
  q.append(&two);
  List<String> name;
  name.append(&bob);
  List<String> empty;
  List<String> said;
  said.append(&quoted);
  PropertyList<List<String>> variables;
  variables.set("q", &q);
  variables.set("name", &name);
  variables.set("empty", &empty);
  // This name and the next cannot be variable names, one for its blank and one for its semicolon.
  // They must vanish from the statement altogether, since a semicolon copied into it would begin a
  // statement of its own.
  variables.set("bad name", &name);
  variables.set("x;undefVar wit_username", &name);
  variables.set("said", &said);

  DebugLogMark mark(installation);
  manager->defineUserVariable(&variables);
  // The parts come in a fixed order, not in that of the list: single declarations, set
  // declarations, NIL assignments, single values, sets. So q, first in the list, is assigned last.
  // Each quote and backslash inside a value gets a backslash before it.
  EXPECT_EQ(mark.statements(),
            (std::vector<std::string>{"String name, empty, said;String set q;empty = NIL;name=\"Bob\";"
                                      "said=\"say \\\"hi\\\" \\\\o/\";q={\"1\",\"2\"};"}));
  // The removing statement is ready as soon as the variables are defined. It keeps the order of
  // the list, q first, and names only the four variables that were really defined.
  ASSERT_NE(manager->pendingUndefine(), nullptr);
  EXPECT_STREQ(manager->pendingUndefine()->text(),
               "q=NIL;name=NIL;empty=NIL;said=NIL;undefVar q name empty said ;");

  // The database holds the values as they came.
  String shown("said");
  // The stream is a temporary, closed at the end of this statement, so mvdb on the next line reads
  // a complete file. The page shows the quotes as HTML entities, the set q as "1;2;" and the NIL
  // variable as nothing.
  std::ofstream(installation.path("show.tpl")) << "[{{said}}|{{name}}|{{#q}}{{.}};{{/q}}|{{empty}}]";
  ASSERT_EQ(db.mvdb("template put show " + installation.path("show.tpl")), 0);
  String templateName("show");
  manager->printTemplate(&templateName, nullptr);
  EXPECT_NE(output().find("[say &quot;hi&quot; \\o/|Bob|1;2;|]"), std::string::npos) << output();

  // A new mark leaves out the statements of the definition and the page. Afterwards the pending
  // text must be gone.
  DebugLogMark undefine(installation);
  manager->undefineUserVariable();
  EXPECT_EQ(undefine.statements(),
            (std::vector<std::string>{"q=NIL;name=NIL;empty=NIL;said=NIL;undefVar q name empty said ;"}));
  EXPECT_EQ(manager->pendingUndefine(), nullptr);
  manager->end();
}

TEST_F(CAPIManagerTest, WithoutUsableNamesNothingIsDefined) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  List<String> values;
  PropertyList<List<String>> variables;
  // The blank makes the only name unusable, so this list must have the same effect as the null
  // one: no statement at all, not even an empty one.
  variables.set("a b", &values);
  DebugLogMark mark(installation);
  manager->defineUserVariable(nullptr);
  manager->defineUserVariable(&variables);
  // A private session with nothing defined has nothing to remove either.
  manager->undefineUserVariable();
  EXPECT_EQ(mark.statements(), std::vector<std::string>{});
  manager->end();
}

TEST_F(CAPIManagerTest, PublicSessionClearsTheSessionAfterEachRequest) {
  // The note gets no account here, so the session starts with the one stored in the environment.
  open(Config::PublicKind, "public",
       shopSettings(installation, db, {{"userid", kPublicUser}, {"passwd", kPublicPassword}}), nullptr,
       nullptr);
  ASSERT_EQ(context->sessionKind(), Context::Public);
  ASSERT_EQ(startFailure(), "none");
  DebugLogMark mark(installation);
  // Nothing was defined, and yet a statement is expected: a public session clears everything,
  // where a private one removes only what it defined.
  manager->undefineUserVariable();
  EXPECT_EQ(mark.statements(), std::vector<std::string>{"Session.clear();"});
  manager->end();
}

TEST_F(CAPIManagerTest, PageHeaderLeavesOutTheCacheLinesWhenMvCacheIsSet) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  String templateName("keep");
  {
    ScopedEnv cache("MV_CACHE", "1");
    EXPECT_THROW(manager->printTemplate(&templateName, nullptr), AbortKeepException);
  }
  EXPECT_EQ(maskDate(output()),
            "Content-type: text/html\r\nLast-Modified: <date>\r\n\r\n\r\n<p>kept</p>\r\n");
  manager->end();
}

TEST_F(CAPIManagerTest, MissingTemplateNameAndOidAreRefusedBeforeTheDatabase) {
  openPrivate();
  ASSERT_EQ(startFailure(), "none");
  // Set after the start, whose own log entries would otherwise spoil the empty list expected
  // below. The empty output shows that no page header was sent before the refusal either.
  DebugLogMark mark(installation);
  String empty;
  EXPECT_THROW(manager->printTemplate(nullptr, nullptr), NotSpecifiedTemplateNameException);
  EXPECT_THROW(manager->printTemplate(&empty, nullptr), NotSpecifiedTemplateNameException);
  EXPECT_THROW(manager->printMedia(nullptr, &empty), SpecifiedOidErrorException);
  String noClass("p1");
  EXPECT_THROW(manager->printMedia(nullptr, &noClass), SpecifiedOidErrorException);
  EXPECT_EQ(mark.statements(), std::vector<std::string>{});
  EXPECT_EQ(output(), "");
  manager->end();
}

TEST(DataBaseManagerFactoryTest, CapiManagerIsRegisteredByItsName) {
  ASSERT_TRUE(hasManagerRegistry());
  // The test registers nothing itself, so the class must already be known under its name. An
  // unknown name and a null one give a null manager, not an exception.
  std::unique_ptr<DataBaseManager> manager = createManager("CAPIManager");
  EXPECT_NE(dynamic_cast<CAPIManager*>(manager.get()), nullptr);
  EXPECT_EQ(createManager("OtherManager"), nullptr);
  EXPECT_EQ(createManager(nullptr), nullptr);
}

}  // namespace
