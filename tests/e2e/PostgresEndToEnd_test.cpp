// The whole system on PostgreSQL, as a browser meets it through lighttpd: the same visit gives the same bytes
// as on SQLite, also after the gallery was moved to PostgreSQL and back with mvdb copy, a wrong password is
// refused by the PostgreSQL server itself, and an account that may not read gets the error page the servers
// give for a database failure, as does a get whose transaction cannot start because the server ended the
// session's connection.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestPatience.h"
#include "tests/e2e/E2eSupport.h"
#include "zdb/tests/PgServer.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();

// What a browser sees of one answer, with what differs between any two sessions (ids, keys, dates, the
// site's port) taken out.
struct Seen {
  int status;
  std::string contentType;
  std::string location;
  std::vector<std::string> cookies;
  std::string body;
  bool operator==(const Seen&) const = default;
};

Seen seen(const HttpResponse& answer, const E2eInstallation& installation) {
  Seen s{answer.status,
         answer.header("Content-Type").value_or(""),
         answer.header("Location").value_or(""),
         {},
         answer.body};
  if (s.location.rfind(installation.site(), 0) == 0)
    s.location = s.location.substr(installation.site().size());
  // A session's id and key differ from session to session; the words that end a session do not.
  for (const std::string& cookie : answer.setCookies()) {
    size_t equals = cookie.find('=');
    size_t end = std::min(cookie.find(';'), cookie.size());
    std::string value = cookie.substr(equals + 1, end - equals - 1);
    if (value != "0" && value != "logout" && !value.empty()) value = "<value>";
    s.cookies.push_back(cookie.substr(0, equals) + "=" + value + cookie.substr(end));
  }
  return s;
}

// A logged-in visit of the gallery: login, menu, a painting, its picture, the logo, a page that does not
// exist, logout.
std::vector<Seen> visit(E2eInstallation& installation) {
  const std::vector<std::string> paths = {
      "/cgi-bin/zdb-get.exe?WIT_template=tm/menu",
      "/cgi-bin/zdb-get.exe?WIT_template=tm/painting&WIT_oid=Gallery::Painting::p3",
      "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::harbour&WIT_ctype=image/svg%2Bxml",
      "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Image::logo&WIT_ctype=image/png",
      "/cgi-bin/zdb-get.exe?WIT_template=tm/none",
      "/cgi-bin/zdb-logout.exe?WIT_html=/logged-out.html",
  };
  std::vector<Seen> pages;
  CookieJar jar;
  HttpResponse first = httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                                   std::string("WIT_env=demo&WIT_userid=demo&WIT_passwd=demo"));
  jar.take(first);
  pages.push_back(seen(first, installation));
  for (const std::string& path : paths) {
    HttpResponse answer = httpRequest(installation.site() + path, jar.header());
    jar.take(answer);
    pages.push_back(seen(answer, installation));
  }
  return pages;
}

class PostgresEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    if (installation.failure().rfind("PostgreSQL cannot run here", 0) == 0)
      GTEST_SKIP() << installation.failure();
    ASSERT_EQ(installation.failure(), "");
    ASSERT_TRUE(installation.startServers()) << installation.failure();
  }

  HttpResponse login(CookieJar& jar, const std::string& user, const std::string& password) {
    return logIn(installation.site(), jar, "demo", user, password);
  }

  // Has the server end every connection of the account user, as an administrator or a restart would, and
  // waits until they are gone; false when that cannot be done.
  bool endConnectionsOf(const std::string& user) {
    PGconn* admin = PQconnectdb(installation.conninfo().c_str());
    bool ended = PQstatus(admin) == CONNECTION_OK;
    const std::string others = "FROM pg_stat_activity WHERE usename = '" + user + "'";
    if (ended) PQclear(PQexec(admin, ("SELECT pg_terminate_backend(pid) " + others).c_str()));
    ended = ended && waitUntil([&] {
              PGresult* left = PQexec(admin, ("SELECT count(*) " + others).c_str());
              bool none =
                  PQresultStatus(left) == PGRES_TUPLES_OK && std::string(PQgetvalue(left, 0, 0)) == "0";
              PQclear(left);
              return none;
            });
    PQfinish(admin);
    return ended;
  }

  E2eInstallation installation{zdb::Backend::Postgresql};
};

TEST_F(PostgresEndToEndTest, AVisitGivesTheBrowserTheSameBytesAsOnSqlite) {
  std::vector<Seen> onPostgresql = visit(installation);
  E2eInstallation sqlite;
  ASSERT_EQ(sqlite.failure(), "");
  ASSERT_TRUE(sqlite.startServers()) << sqlite.failure();
  std::vector<Seen> onSqlite = visit(sqlite);

  ASSERT_EQ(onPostgresql.size(), onSqlite.size());
  for (size_t i = 0; i < onSqlite.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(onPostgresql[i].status, onSqlite[i].status);
    EXPECT_EQ(onPostgresql[i].contentType, onSqlite[i].contentType);
    EXPECT_EQ(onPostgresql[i].location, onSqlite[i].location);
    EXPECT_EQ(onPostgresql[i].cookies, onSqlite[i].cookies);
    EXPECT_TRUE(onPostgresql[i].body == onSqlite[i].body) << onPostgresql[i].body << "\n--- on sqlite ---\n"
                                                          << onSqlite[i].body;
  }
  // The visit did what it says: a session, the pages, the picture's bytes, the refusal, the logout.
  EXPECT_EQ(onPostgresql[0].status, 302);
  EXPECT_EQ(onPostgresql[0].cookies[0], kSessionCookie + "=<value>; path=/");
  EXPECT_NE(onPostgresql[1].body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos);
  EXPECT_NE(onPostgresql[2].body.find("<h1>Harbour at Night</h1>"), std::string::npos);
  EXPECT_TRUE(onPostgresql[3].body ==
              readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/harbour.svg"));
  EXPECT_TRUE(onPostgresql[4].body ==
              readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/logo.png"));
  EXPECT_NE(onPostgresql[5].body.find("Morvane: Error Information"), std::string::npos);
  EXPECT_EQ(onPostgresql[6].status, 302);
  EXPECT_EQ(onPostgresql[6].cookies[0], kSessionCookie + "=logout; path=/");
}

TEST_F(PostgresEndToEndTest, AWrongPasswordIsRefusedByThePostgresqlServer) {
  CookieJar jar;
  HttpResponse answer = login(jar, "demo", "Xq7-not-it");
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(jar.get(kSessionCookie).has_value());
  EXPECT_NE(answer.body.find("Morvane: Error Information"), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find("Login refused: unknown user or wrong password."), std::string::npos)
      << answer.body;
  EXPECT_EQ(answer.body.find("Xq7-not-it"), std::string::npos) << "the password must not be shown";
  // The refusal is the server's: it checked the SCRAM exchange and said so in its log.
  EXPECT_NE(installation.databaseLog().find("password authentication failed for user \"demo\""),
            std::string::npos)
      << installation.databaseLog();
  EXPECT_EQ(login(jar, "demo", "demo").status, 302);
}

TEST_F(PostgresEndToEndTest, AnAccountWithoutTheRightToReadGetsTheDatabasesErrorPage) {
  {
    // An account the database knows, granted nothing.
    std::string output;
    ASSERT_TRUE(installation.mvdbWithInput({"user", "add", "intern"}, "intern\n"));
  }
  CookieJar jar;
  HttpResponse first = login(jar, "intern", "intern");
  ASSERT_EQ(first.status, 302) << first.body;
  HttpResponse menu =
      httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/menu", jar.header());
  EXPECT_EQ(menu.status, 200);
  EXPECT_EQ(menu.header("Content-Type").value_or("").rfind("text/html", 0), 0u);
  EXPECT_NE(menu.body.find("Morvane: Error Information"), std::string::npos) << menu.body;
  EXPECT_NE(
      menu.body.find("The database refuses this to the account: permission denied for table templates."),
      std::string::npos)
      << menu.body;
  EXPECT_EQ(menu.body.find("Logged in as"), std::string::npos);
  // As for any failure of the database, the session is over.
  std::vector<std::string> cookies = menu.setCookies();
  ASSERT_FALSE(cookies.empty());
  EXPECT_EQ(cookies[0], kSessionCookie + "=0; path=/");

  // Once granted, the same account reads.
  ASSERT_TRUE(installation.mvdb({"user", "grant", "intern", "read"}));
  CookieJar again;
  ASSERT_EQ(login(again, "intern", "intern").status, 302);
  HttpResponse granted =
      httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/menu", again.header());
  EXPECT_NE(granted.body.find("Logged in as <b id=\"username\">intern</b>."), std::string::npos)
      << granted.body;
}

TEST_F(PostgresEndToEndTest, AGetWhoseTransactionCannotStartGetsTheErrorOfTheStartAndEndsTheSession) {
  CookieJar jar;
  ASSERT_EQ(login(jar, "demo", "demo").status, 302);
  ASSERT_TRUE(endConnectionsOf("demo"));
  HttpResponse menu =
      httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/menu", jar.header());
  EXPECT_EQ(menu.status, 200);
  EXPECT_NE(menu.body.find("Morvane: Error Information"), std::string::npos) << menu.body;
  // The page gives the start's own failure; a request that went on without its transaction would meet the
  // lost connection only in a later statement, which libpq tells as no connection at all.
  EXPECT_NE(menu.body.find("The database failed: "), std::string::npos) << menu.body;
  EXPECT_EQ(menu.body.find("no connection to the server"), std::string::npos) << menu.body;
  EXPECT_EQ(menu.body.find("Logged in as"), std::string::npos);
  std::vector<std::string> cookies = menu.setCookies();
  ASSERT_FALSE(cookies.empty());
  EXPECT_EQ(cookies[0], kSessionCookie + "=0; path=/");
}

// A site moves its gallery from SQLite to PostgreSQL and back with mvdb copy, setting the passwords and
// rights the copy says it could not bring: the browser sees the same bytes before, between and after.
TEST(DatabaseCopyEndToEndTest, TheGalleryMovedToPostgresqlAndBackGivesTheSameVisit) {
  if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
    GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
  }
  zdbtest::PgServer server;
  if (!server.unavailable().empty()) GTEST_SKIP() << "PostgreSQL cannot run here: " << server.unavailable();
  E2eInstallation site;
  ASSERT_EQ(site.failure(), "");
  // The pool's account gets a new password with each move, which its environment would not know: the visit
  // is a logged-in one, so the site runs without a pool.
  std::string serverSettings = readWholeFile(site.location() + "lib/server.env");
  serverSettings.replace(serverSettings.find("numberpublicsessions = 2"), 24, "numberpublicsessions = 0");
  site.writeServerEnvironment(serverSettings);

  const std::string db = site.location() + "db/";
  auto mvdb = [&](const std::vector<std::string>& args, const std::string& input = "") {
    ProgramRun run;
    run.command = {site.location() + "sbin/mvdb"};
    run.command.insert(run.command.end(), args.begin(), args.end());
    run.input = input;
    run.patience = std::chrono::minutes(2);
    ProgramResult result = runProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    return result;
  };
  // Each move: copy into a new database, give the accounts their passwords (and on PostgreSQL their right to
  // read), and point the gallery's environment file at the new database.
  auto move = [&](const std::string& name, const std::string& settings) {
    writeWholeFile(db + name + ".dbenv", settings);
    mvdb({"--db", db + name + ".dbenv", "create"});
    ProgramResult copied = mvdb({"copy", "--from", db + "gallery.dbenv", "--to", db + name + ".dbenv"});
    for (const char* account : {"demo", "curator"}) {
      EXPECT_NE(copied.out.find(std::string("\n") + account + "\n"), std::string::npos) << copied.out;
      mvdb({"--db", db + name + ".dbenv", "user", "passwd", account}, std::string(account) + "\n");
      if (settings.find("postgresql") != std::string::npos) {
        mvdb({"--db", db + name + ".dbenv", "user", "grant", account, "read"});
      }
    }
    writeWholeFile(db + "gallery.dbenv", settings);
  };

  ASSERT_TRUE(site.startServers()) << site.failure();
  const std::vector<Seen> before = visit(site);
  site.stopServers();
  move("moved", "backend = postgresql\nconninfo = " + server.conninfo("moved") + "\n");
  ASSERT_TRUE(site.startServers()) << site.failure();
  const std::vector<Seen> onPostgresql = visit(site);
  site.stopServers();
  move("back", "backend = sqlite\npath = back.db\n");
  ASSERT_TRUE(site.startServers()) << site.failure();
  const std::vector<Seen> after = visit(site);

  EXPECT_NE(before[1].body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos)
      << before[1].body;
  for (const std::vector<Seen>* moved : {&onPostgresql, &after}) {
    ASSERT_EQ(moved->size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ((*moved)[i].status, before[i].status);
      EXPECT_EQ((*moved)[i].contentType, before[i].contentType);
      EXPECT_EQ((*moved)[i].location, before[i].location);
      EXPECT_EQ((*moved)[i].cookies, before[i].cookies);
      EXPECT_TRUE((*moved)[i].body == before[i].body) << (*moved)[i].body << "\n--- before ---\n"
                                                      << before[i].body;
    }
  }
}

}  // namespace
