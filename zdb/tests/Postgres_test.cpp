// What only the PostgreSQL backend promises: a template get that does not write never waits for a session
// that is writing, a connection prepares each of its queries once, the server checks passwords with SCRAM,
// and a database keeps its bytes as they are and lets only its own accounts connect.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdlib>

#include "zdb/DbEnvFile.h"
#include "zdb/Error.h"
#include "zdb/MediaStore.h"
#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"
#include "zdb/postgres/PgConnection.h"
#include "zdb/tests/TestDatabase.h"

namespace {

using zdbtest::exec;

class ZdbPostgresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!db_.unavailable().empty()) GTEST_SKIP() << db_.unavailable();
  }
  zdbtest::TestDatabase db_{zdb::Backend::Postgresql};
};

TEST_F(ZdbPostgresTest, ATemplateGetReadsWhileAnotherSessionWrites) {
  zdb::addObject(db_.store(), "Shop::Product", "p1", {{"name", "Chair"}});
  zdb::putTemplate(db_.store(), "list", "{{#Shop::Product}}{{name}}{{/Shop::Product}}", false);
  zdbtest::TestSession writer(db_);
  ASSERT_EQ(exec(writer.get(),
                 "Transaction.start(); Shop::Product p;"
                 "p = (Shop::Product)Morvane::HTML_Template.convertToOid(\"Shop::Product::p1\");"
                 "p.name = \"Pending\";"),
            0)
      << zdbtest::errorText(writer.get());

  // The statements of a template get, as the connection server sends them, in a session that may not wait
  // for any lock at all.
  zdbSession* reader = nullptr;
  std::string impatient = db_.envFileWith("now.dbenv", "busytimeout = 0\n");
  ASSERT_EQ(zdbSesStart(&reader, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, impatient.c_str()),
            0);
  for (const char* statement :
       {"Transaction.start();", "Integer Morvane_check;",
        "Morvane_check = Morvane::HTML_Template.checkIsExistTemplate(\"list\");",
        "Morvane_check = Morvane::HTML_Template.getTemplate(\"list\").checkConstruction();",
        "undefVar Morvane_check;",
        "List<String> MV_templateData;MV_templateData = "
        "Morvane::HTML_Template.getTemplate(\"list\").writeAsStringList();"}) {
    ASSERT_EQ(exec(reader, statement), 0) << statement << ": " << zdbtest::errorText(reader);
  }
  EXPECT_EQ(zdbtest::scanAll(reader, "MV_templateData"), (std::vector<std::string>{"normal", "Chair"}));
  ASSERT_EQ(exec(reader, "MV_templateData = NIL;undefVar MV_templateData;Transaction.end();"), 0);
  ASSERT_EQ(exec(writer.get(), "Transaction.end();"), 0);
  EXPECT_EQ(zdb::readAttribute(db_.store(), "Shop::Product::p1", "name"), "Pending");
  EXPECT_EQ(zdbSesEnd(reader), 0);
}

// A database of the first version kept no validators of media; the upgrade gives each object the tag of its
// bytes, which the same bytes stored now get too, and until then sessions are refused with the way out.
TEST_F(ZdbPostgresTest, AnOlderDatabaseIsRefusedUntilUpgradedAndThenHasItsTags) {
  const std::string bytes(200000, 'q');
  zdb::addMediaFromFile(db_.store(), "Shop::Picture", "old", db_.writeFile("old.bin", bytes), "image/png",
                        {});
  const std::string tag = zdb::MediaReader(db_.sharedStore(), "Shop::Picture::old").validators().etag;
  zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
  {
    std::unique_ptr<zdb::PgConnection> admin = zdb::PgConnection::connect(config, nullptr, nullptr);
    admin->run("ALTER TABLE media DROP COLUMN etag, DROP COLUMN modified, DROP COLUMN public");
    admin->run("DELETE FROM morvane_schema; INSERT INTO morvane_schema(version) VALUES (1)");
  }
  try {
    zdb::Database::login(config, zdbtest::kUser, zdbtest::kPassword);
    ADD_FAILURE() << "a session opened an older database";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_OPEN);
    EXPECT_NE(std::string(e.what()).find("mvdb --db DBENVFILE upgrade"), std::string::npos) << e.what();
  }
  EXPECT_EQ(zdb::Database::upgrade(config), 1);
  EXPECT_EQ(zdb::Database::upgrade(config), 0);
  std::shared_ptr<zdb::Database> session = zdb::Database::login(config, zdbtest::kUser, zdbtest::kPassword);
  session->begin(zdb::Database::Access::Read);
  zdb::MediaReader reader(session, "Shop::Picture::old");
  EXPECT_EQ(reader.validators().etag, tag);
  EXPECT_GT(reader.validators().modified, 0);
  std::string read;
  char buffer[4096];
  while (int n = reader.read(buffer, sizeof buffer)) read.append(buffer, static_cast<size_t>(n));
  EXPECT_TRUE(read == bytes);
  EXPECT_EQ(session->mediaIsPublic("Shop::Picture::old"), false);
  session->commit();
}

// The second version had no public flag of media: the upgrade closes every object to public sessions.
TEST_F(ZdbPostgresTest, TheSecondVersionsMediaAreClosedToPublicSessionsUntilOpened) {
  zdb::addMediaFromFile(db_.store(), "Shop::Picture", "shown", db_.writeFile("shown.png", "png"), "image/png",
                        {}, true);
  EXPECT_EQ(db_.store().mediaIsPublic("Shop::Picture::shown"), true);
  zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
  {
    std::unique_ptr<zdb::PgConnection> admin = zdb::PgConnection::connect(config, nullptr, nullptr);
    admin->run("ALTER TABLE media DROP COLUMN public");
    admin->run("DELETE FROM morvane_schema; INSERT INTO morvane_schema(version) VALUES (2)");
  }
  EXPECT_THROW(zdb::Database::login(config, zdbtest::kUser, zdbtest::kPassword), zdb::Error);
  EXPECT_EQ(zdb::Database::upgrade(config), 2);
  std::shared_ptr<zdb::Database> session = zdb::Database::login(config, zdbtest::kUser, zdbtest::kPassword);
  EXPECT_EQ(session->mediaIsPublic("Shop::Picture::shown"), false);
  EXPECT_EQ(session->countMedia().publicObjects, 0);
  std::shared_ptr<zdb::Database> admin = zdb::Database::open(config);
  zdb::markMediaPublic(*admin, "Shop::Picture::shown", true);
  EXPECT_EQ(session->mediaIsPublic("Shop::Picture::shown"), true);
}

TEST_F(ZdbPostgresTest, AConnectionPreparesEachQueryOnce) {
  zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
  std::unique_ptr<zdb::PgConnection> conn =
      zdb::PgConnection::connect(config, zdbtest::kUser, zdbtest::kPassword);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(conn->query("SELECT name FROM templates WHERE name = $1", {"x"}).rows(), 0);
    EXPECT_EQ(conn->query("SELECT $1::text || $2::text", {"a", std::to_string(i)}).text(0, 0),
              "a" + std::to_string(i));
  }
  zdb::PgResult prepared = conn->run("SELECT statement FROM pg_prepared_statements ORDER BY name");
  ASSERT_EQ(prepared.rows(), 2);
  EXPECT_EQ(prepared.text(0, 0), "SELECT name FROM templates WHERE name = $1");
  EXPECT_EQ(prepared.text(1, 0), "SELECT $1::text || $2::text");
}

TEST_F(ZdbPostgresTest, TheServerChecksThePasswordWithScram) {
  // The account's password is kept as a SCRAM verifier, made by the client: the server never saw it.
  zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
  std::unique_ptr<zdb::PgConnection> admin = zdb::PgConnection::connect(config, nullptr, nullptr);
  zdb::PgResult verifier =
      admin->query("SELECT rolpassword FROM pg_authid WHERE rolname = $1", {zdbtest::kUser});
  ASSERT_EQ(verifier.rows(), 1);
  EXPECT_EQ(verifier.text(0, 0).rfind("SCRAM-SHA-256$", 0), 0u);
  EXPECT_EQ(verifier.text(0, 0).find(zdbtest::kPassword), std::string::npos);
  zdb::PgResult rule = admin->run("SELECT DISTINCT auth_method FROM pg_hba_file_rules");
  ASSERT_EQ(rule.rows(), 1);
  EXPECT_EQ(rule.text(0, 0), "scram-sha-256");
  try {
    zdb::PgConnection::connect(config, zdbtest::kUser, "not the password");
    ADD_FAILURE() << "a wrong password was let in";
  } catch (const zdb::Error& e) {
    EXPECT_EQ(e.code(), ZDB_E_ACCOUNT);
  }
}

TEST_F(ZdbPostgresTest, TheDatabaseKeepsBytesAsTheyAreAndLetsOnlyItsAccountsIn) {
  zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
  std::unique_ptr<zdb::PgConnection> admin = zdb::PgConnection::connect(config, nullptr, nullptr);
  zdb::PgResult made = admin->run(
      "SELECT pg_encoding_to_char(encoding), datcollate, datctype FROM pg_database WHERE datname = 'shop'");
  ASSERT_EQ(made.rows(), 1);
  EXPECT_EQ(made.text(0, 0), "SQL_ASCII");
  EXPECT_EQ(made.text(0, 1), "C");
  EXPECT_EQ(made.text(0, 2), "C");

  // A login role of the server that is no account of this database is refused as an unknown user is.
  admin->run("CREATE ROLE outsider LOGIN PASSWORD " +
             admin->literal(admin->passwordVerifier("outsider", "their own")));
  zdbSession* session = nullptr;
  EXPECT_EQ(zdbSesStart(&session, zdbtest::kConnection, "outsider", "their own", db_.envFile().c_str()),
            ZDB_E_ACCOUNT);
  EXPECT_EQ(zdbtest::errorText(nullptr), "Login refused: unknown user or wrong password.");
  // ... and it is none of mvdb's business either.
  EXPECT_FALSE(db_.store().hasAccount("outsider"));
  EXPECT_EQ(db_.store().listAccounts(), std::vector<std::string>{zdbtest::kUser});
}

// A web login names any role of the cluster: one that PostgreSQL's grants do not bind, or that can widen its
// own rights, never gets a session, even as a member of the database's users role and with its password
// right.
TEST_F(ZdbPostgresTest, RolesAboveTheGrantsAreRefusedAsAnUnknownUserIs) {
  zdb::DbConfig config = zdb::readDbEnvFile(db_.envFile());
  std::unique_ptr<zdb::PgConnection> admin = zdb::PgConnection::connect(config, nullptr, nullptr);
  const struct {
    const char* role;
    const char* attribute;
  } cases[] = {{"mighty_super", "SUPERUSER"},
               {"mighty_roles", "CREATEROLE"},
               {"mighty_databases", "CREATEDB"},
               {"mighty_replication", "REPLICATION"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    admin->run(std::string("CREATE ROLE ") + c.role + " LOGIN " + c.attribute +
               " IN ROLE mv_shop_users PASSWORD " + admin->literal(admin->passwordVerifier(c.role, "right")));
    zdbSession* session = nullptr;
    EXPECT_EQ(zdbSesStart(&session, zdbtest::kConnection, c.role, "right", db_.envFile().c_str()),
              ZDB_E_ACCOUNT);
    EXPECT_EQ(zdbtest::errorText(nullptr), "Login refused: unknown user or wrong password.");
    if (session != nullptr) zdbSesEnd(session);
  }
  // The cluster's own administrator, whose password the site knows (the test server hands it to libpq in
  // PGPASSWORD), is refused too.
  zdbSession* session = nullptr;
  EXPECT_EQ(zdbSesStart(&session, zdbtest::kConnection, zdbtest::PgServer::kAdmin, std::getenv("PGPASSWORD"),
                        db_.envFile().c_str()),
            ZDB_E_ACCOUNT);
  // An account made by mvdb still logs in.
  ASSERT_EQ(
      zdbSesStart(&session, zdbtest::kConnection, zdbtest::kUser, zdbtest::kPassword, db_.envFile().c_str()),
      0);
  zdbSesEnd(session);
}

}  // namespace
