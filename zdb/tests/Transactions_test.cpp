// Transactions of the store: rollback undoes, end commits, read-only refuses changes, a failed text inside a
// transaction takes back only itself, other sessions see committed state only, and two processes that update
// one object at once lose no update.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::exec;
using zdbtest::variable;

// Each session runs this once before its other texts: p belongs to the session and outlives the
// text that declares it, so later texts say p.name without looking the object up again.
const char kTakeChair[] =
    "Shop::Product p; p = (Shop::Product)Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");";

class ZdbTransactionsTest : public zdbtest::BackendTest {
 protected:
  // The skip check has to come before the inserts. When PostgreSQL cannot run, the TestDatabase
  // constructor returns before it opens a store, and db_.store() would dereference a null pointer.
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    zdb::addObject(db_.store(), "Shop::Product", "p1", {{"name", "Chair"}});
    zdb::addObject(db_.store(), "Shop::Counter", "hits", {{"count", "0"}});
  }
  std::string storedName() {
    return zdb::readAttribute(db_.store(), "Shop::Product::p1", "name").value_or("<none>");
  }
};

TEST_P(ZdbTransactionsTest, RollbackUndoesAndEndCommits) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  ASSERT_EQ(exec(s, kTakeChair), 0);

  ASSERT_EQ(exec(s, "Transaction.start();"), 0);
  // The read of p.name follows the write in the same open transaction, so n shows that a session
  // sees its own uncommitted change.
  ASSERT_EQ(exec(s, "p.name = \"Stool\"; String n; n = p.name;"), 0) << zdbtest::errorText(s);
  EXPECT_EQ(variable(s, "n").text, "Stool");
  ASSERT_EQ(exec(s, "Transaction.rollback();"), 0);
  EXPECT_EQ(storedName(), "Chair");
  // The rollback undoes the stored object, not the session's variables: n was declared inside the
  // transaction and can still be assigned, and p still refers to the object.
  ASSERT_EQ(exec(s, "n = p.name;"), 0);
  EXPECT_EQ(variable(s, "n").text, "Chair");

  // This transaction spans two texts and writes the name twice, "Bench" and then "Sofa". The end
  // in the second text commits the last name together with the colour from the first text.
  ASSERT_EQ(exec(s, "Transaction.start(); p.name = \"Bench\"; p.colour = \"red\";"), 0);
  ASSERT_EQ(exec(s, "p.name = \"Sofa\"; Transaction.end();"), 0);
  EXPECT_EQ(storedName(), "Sofa");
  EXPECT_EQ(zdb::readAttribute(db_.store(), "Shop::Product::p1", "colour"), "red");

  // Outside a transaction a text commits on its own; NIL removes an attribute.
  ASSERT_EQ(exec(s, "p.colour = NIL;"), 0);
  EXPECT_EQ(zdb::readAttribute(db_.store(), "Shop::Product::p1", "colour"), std::nullopt);
}

TEST_P(ZdbTransactionsTest, AFailedTextInsideATransactionTakesBackOnlyItself) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  ASSERT_EQ(exec(s, kTakeChair), 0);
  ASSERT_EQ(exec(s, "Transaction.start();"), 0);
  ASSERT_EQ(exec(s, "p.name = \"First\";"), 0);
  // The assignment succeeds and the undefVar of an undeclared variable then fails, so the text has
  // a change to take back. The name returns to "First", the state before this text, not to
  // "Chair", the state before the transaction.
  EXPECT_EQ(exec(s, "p.name = \"Second\"; undefVar nothing;"), ZDB_E_NAME);
  // The refusal also proves that the failure before it left the transaction open. The assignment
  // after the refused start is not carried out, so "First" is what gets committed.
  EXPECT_EQ(exec(s, "Transaction.start(); p.name = \"Third\";"), ZDB_E_TRANSACTION);
  EXPECT_EQ(zdbtest::errorText(s), "A transaction is already open.");
  ASSERT_EQ(exec(s, "Transaction.end();"), 0);
  EXPECT_EQ(storedName(), "First");
  EXPECT_EQ(exec(s, "Transaction.rollback();"), ZDB_E_TRANSACTION);
}

TEST_P(ZdbTransactionsTest, AFailedTextThatOnlyReadsLeavesTheTransactionAsItWas) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  ASSERT_EQ(exec(s, kTakeChair), 0);
  ASSERT_EQ(exec(s, "Transaction.start();"), 0);
  ASSERT_EQ(exec(s, "p.name = \"First\";"), 0);
  // The declaration of q precedes the lookup that fails, so there is a variable to take back
  // although nothing in the store was changed.
  EXPECT_EQ(exec(s,
                 "Shop::Product q; q = (Shop::Product)Morvane::HTML_Template.convertToOid("
                 "\"Shop::Product::nothing\");"),
            ZDB_E_NOT_FOUND);
  // The failed text declared nothing, and the transaction reads and writes on.
  ASSERT_EQ(exec(s, "Shop::Product q;"), 0) << zdbtest::errorText(s);
  ASSERT_EQ(exec(s, "String n; n = p.name; p.colour = \"red\";"), 0) << zdbtest::errorText(s);
  EXPECT_EQ(variable(s, "n").text, "First");
  ASSERT_EQ(exec(s, "Transaction.end();"), 0) << zdbtest::errorText(s);
  EXPECT_EQ(storedName(), "First");
  EXPECT_EQ(zdb::readAttribute(db_.store(), "Shop::Product::p1", "colour"), "red");
}

TEST_P(ZdbTransactionsTest, AFailedTextThatStartsATransactionLeavesNoneOpen) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  ASSERT_EQ(exec(s, kTakeChair), 0);
  // x is not declared, so the text fails after its start and its change have run. Both are taken
  // back, unlike a failure in a later text, which leaves a transaction opened by an earlier one in
  // place.
  EXPECT_EQ(exec(s, "Transaction.start(); p.name = \"Gone\"; x = 1;"), ZDB_E_NAME);
  EXPECT_EQ(exec(s, "Transaction.end();"), ZDB_E_TRANSACTION);
  EXPECT_EQ(storedName(), "Chair");
}

TEST_P(ZdbTransactionsTest, ReadOnlyTransactionsRefuseChanges) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  ASSERT_EQ(exec(s, kTakeChair), 0);
  // Start and change share one text here, so the failure takes the start back as well. That is why
  // the next start is accepted instead of being refused as a second one.
  EXPECT_EQ(exec(s, "Transaction.start(READONLY); p.name = \"No\";"), ZDB_E_TRANSACTION);
  ASSERT_EQ(exec(s, "Transaction.start(READONLY);"), 0);
  // Now the start was a text of its own, so the refused change leaves the read-only transaction
  // open: the read below works and Transaction.end() still finds something to end.
  EXPECT_EQ(exec(s, "p.name = \"No\";"), ZDB_E_TRANSACTION);
  EXPECT_EQ(zdbtest::errorText(s), "The transaction is read-only: objects cannot be changed in it.");
  ASSERT_EQ(exec(s, "String n; n = p.name;"), 0);
  EXPECT_EQ(variable(s, "n").text, "Chair");
  ASSERT_EQ(exec(s, "Transaction.end();"), 0);
  EXPECT_EQ(storedName(), "Chair");
}

TEST_P(ZdbTransactionsTest, OtherSessionsSeeOnlyCommittedStateAndWaitForTheWriter) {
  // Both sessions are driven by this one thread, so the writer cannot commit while the other
  // session waits. A zero timeout makes the lock conflict come back as an error to check.
  std::string impatient = db_.envFileWith("now.dbenv", "busytimeout = 0\n");
  zdbtest::TestSession writer(db_);
  zdbSession* other = nullptr;
  ASSERT_EQ(zdbSesStart(&other, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, impatient.c_str()),
            0);
  ASSERT_EQ(exec(writer.get(), kTakeChair), 0);
  ASSERT_EQ(exec(other, kTakeChair), 0);

  ASSERT_EQ(exec(writer.get(), "Transaction.start(); p.name = \"Pending\";"), 0);
  ASSERT_EQ(exec(other, "String n; n = p.name;"), 0);
  EXPECT_EQ(variable(other, "n").text, "Chair");
  // A transaction takes no lock until it changes something: the wait comes with the change, and a text
  // that starts with a change waits at once.
  ASSERT_EQ(exec(other, "Transaction.start();"), 0);
  // The start was a separate text and survives this failure, so the transaction has to be rolled
  // back explicitly before the next start.
  EXPECT_EQ(exec(other, "p.name = \"Mine\";"), ZDB_E_STORE);
  EXPECT_NE(zdbtest::errorText(other).find("locked by another process"), std::string::npos);
  ASSERT_EQ(exec(other, "Transaction.rollback();"), 0);
  EXPECT_EQ(exec(other, "Transaction.start(); p.name = \"Mine\";"), ZDB_E_STORE);
  EXPECT_NE(zdbtest::errorText(other).find("locked by another process"), std::string::npos);
  EXPECT_EQ(exec(other, "Transaction.end();"), ZDB_E_TRANSACTION);
  ASSERT_EQ(exec(writer.get(), "Transaction.end();"), 0);

  ASSERT_EQ(exec(other, "n = p.name;"), 0);
  EXPECT_EQ(variable(other, "n").text, "Pending");
  ASSERT_EQ(exec(other, "Transaction.start(); p.name = \"Mine\"; Transaction.end();"), 0);
  EXPECT_EQ(storedName(), "Mine");
  EXPECT_EQ(zdbSesEnd(other), 0);
}

// A page as a connection server asks for it: its checks and its text in one transaction.
struct PageSeen {
  int exists = -1;
  int isPublic = -1;
  std::string text;
};

// Uses EXPECT rather than ASSERT, so a failed step does not keep the last text from closing the
// transaction. The variables are undefined at the end so that the same session can ask again.
PageSeen askForPage(zdbSession* s) {
  PageSeen seen;
  EXPECT_EQ(exec(s, "Transaction.start();"), 0) << zdbtest::errorText(s);
  EXPECT_EQ(exec(s, "Integer c; c = Morvane::HTML_Template.checkIsExistTemplate(\"page\");"), 0);
  // checkIsExistTemplate answers 0 for a template that exists, so the result is turned round: 0
  // becomes exists = 1, anything else becomes 0.
  seen.exists = variable(s, "c").integer == 0 ? 1 : 0;
  EXPECT_EQ(exec(s, "Boolean b; b = Morvane::HTML_Template.checkIsPublicTemplate(\"page\");"), 0);
  seen.isPublic = variable(s, "b").boolean;
  if (seen.exists == 1 &&
      exec(s, "List<String> l; l = Morvane::HTML_Template.getTemplate(\"page\").writeAsStringList();") == 0) {
    std::vector<std::string> pieces = zdbtest::scanAll(s, "l");
    // The first element is the status line, so the page starts at index 1: "normal", "first" gives
    // the text "first".
    for (std::size_t i = 1; i < pieces.size(); ++i) seen.text += pieces[i];
    // Undefined here and not in the last text, because l exists only when the render succeeded. An
    // undefVar of a missing variable would fail that text and leave the transaction open.
    exec(s, "undefVar l;");
  }
  EXPECT_EQ(exec(s, "undefVar c; undefVar b; Transaction.end();"), 0) << zdbtest::errorText(s);
  return seen;
}

TEST_P(ZdbTransactionsTest, EveryTransactionSeesTheTemplateAsItIsStoredThen) {
  zdbtest::TestSession session(db_);
  zdbSession* s = session.get();
  zdb::putTemplate(db_.store(), "page", "first", true);
  PageSeen seen = askForPage(s);
  EXPECT_EQ(seen.exists, 1);
  EXPECT_EQ(seen.isPublic, 1);
  EXPECT_EQ(seen.text, "first");
  // Changed and then removed through another connection between two pages of the session.
  zdb::putTemplate(db_.store(), "page", "second", false);
  // The same session asks again, so a template it kept from the first page must not be shown once
  // the stored text has changed.
  seen = askForPage(s);
  EXPECT_EQ(seen.isPublic, 0);
  EXPECT_EQ(seen.text, "second");
  zdb::removeTemplate(db_.store(), "page");
  seen = askForPage(s);
  EXPECT_EQ(seen.exists, 0);
  EXPECT_EQ(seen.text, "");
  zdb::putTemplate(db_.store(), "page", "third", true);
  EXPECT_EQ(askForPage(s).text, "third");
}

TEST_P(ZdbTransactionsTest, ATransactionThatReadsFirstChangesAfterAnotherSessionsCommit) {
  zdbtest::TestSession writer(db_);
  zdbtest::TestSession reader(db_);
  zdbSession* s = reader.get();
  ASSERT_EQ(exec(writer.get(), kTakeChair), 0);
  ASSERT_EQ(exec(writer.get(), "Transaction.start(); p.name = \"Pending\";"), 0);

  // The reads of the first texts go on beside the uncommitted change and see the state before it.
  ASSERT_EQ(exec(s, "Transaction.start();"), 0) << zdbtest::errorText(s);
  ASSERT_EQ(exec(s, kTakeChair), 0) << zdbtest::errorText(s);
  ASSERT_EQ(exec(writer.get(), "Transaction.end();"), 0);

  // The first change comes after the other session's commit; it and the reads after it see that commit.
  for (const char* finish : {"Transaction.rollback();", "Transaction.end();"}) {
    SCOPED_TRACE(finish);
    // The first round uses the transaction opened above, before the writer's commit. It ends with
    // the rollback, so the second round must open its own; p is assigned without a declaration
    // because the session still has it.
    if (std::string(finish) == "Transaction.end();") {
      ASSERT_EQ(exec(s,
                     "Transaction.start(); p = (Shop::Product)Morvane::HTML_Template.convertToOid("
                     "\"Shop::Product::p1\");"),
                0)
          << zdbtest::errorText(s);
    }
    ASSERT_EQ(exec(s, "p.colour = \"red\"; String n; n = p.name;"), 0) << zdbtest::errorText(s);
    EXPECT_EQ(variable(s, "n").text, "Pending");
    // n is undefined because the next round declares it again in the same session.
    ASSERT_EQ(exec(s, std::string("undefVar n;") + finish), 0) << zdbtest::errorText(s);
    const bool committed = std::string(finish) == "Transaction.end();";
    EXPECT_EQ(zdb::readAttribute(db_.store(), "Shop::Product::p1", "colour"),
              committed ? std::optional<std::string>("red") : std::nullopt);
  }
  EXPECT_EQ(storedName(), "Pending");
}

TEST_P(ZdbTransactionsTest, EndingASessionRollsItsTransactionBack) {
  zdbSession* s = nullptr;
  ASSERT_EQ(zdbSesStart(&s, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, db_.envFile().c_str()),
            0);
  // The text holds no Transaction.end(), so the change is still uncommitted when the session ends.
  ASSERT_EQ(exec(s, std::string("Transaction.start();") + kTakeChair + "p.name = \"Lost\";"), 0);
  EXPECT_EQ(zdbSesEnd(s), 0);
  EXPECT_EQ(storedName(), "Chair");
}

// One process's share of the concurrent update: increments the counter n times, each in a transaction of its
// own that reads the value, adds one and writes it back. Exits 0 when every statement succeeded.
[[noreturn]] void incrementInChild(const std::string& envFile, int n) {
  zdbSession* s = nullptr;
  // The child is a forked copy of the test program. Returning would let it carry on with the test
  // and the fixture's clean-up, which removes the folder the other process is using. The codes 2,
  // 3 and 4 tell which step failed.
  if (zdbSesStart(&s, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, envFile.c_str()) != 0)
    _exit(2);
  for (int i = 0; i < n; i++) {
    // The value read here is written back by a separate text, so the count is right only if no
    // other process commits in between. If both read 7 and both wrote 8, one increment would be
    // lost.
    if (exec(s,
             "Transaction.start(); Shop::Counter c; String v;"
             "c = (Shop::Counter)Morvane::HTML_Template.convertToOid(\"Shop::Counter::hits\"); v = "
             "c.count;") != 0) {
      _exit(3);
    }
    int value = std::atoi(variable(s, "v").text.c_str());
    if (exec(s, "c.count = \"" + std::to_string(value + 1) + "\"; undefVar c v; Transaction.end();") != 0)
      _exit(4);
  }
  zdbSesEnd(s);
  _exit(0);
}

TEST_P(ZdbTransactionsTest, TwoProcessesUpdatingOneObjectAtOnceLoseNoUpdate) {
  constexpr int kEach = 40;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    // Does not return, so the child never reaches the next fork or the waits below. It opens its
    // own session from the environment file instead of using the connection inherited from the
    // parent.
    if (child == 0) incrementInChild(db_.envFile(), kEach);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only for a child that exited normally, so this is checked
    // before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  // The counter starts at "0" and two children add 40 each, so the stored text must be "80"; a
  // lost update would leave it lower.
  EXPECT_EQ(zdb::readAttribute(db_.store(), "Shop::Counter::hits", "count"), std::to_string(2 * kEach));
}

// Gives the TEST_P cases their parameter, once for each backend. Where PostgreSQL cannot run, its
// half is skipped in SetUp and the SQLite half still runs.
ZDB_ON_BOTH_BACKENDS(ZdbTransactionsTest);

}  // namespace
