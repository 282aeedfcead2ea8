// The login processing of a real mvconnd against a real database: the replies and the first page of private
// sessions (a path home page, a file home page, header safety), of a public session, the failures with their
// pages and access records, and the session key that later requests must present.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "connd/tests/ProcessingTestSupport.h"
#include "lib/Config.h"

namespace {

std::string keyLine(const std::string& key) {
  return "Set-Cookie: MV_SES_KEY_" + host() + "=" + key + "; path=/; HttpOnly\r\n";
}

// The first page of a private session: header, cookies, then the rest of the header.
std::string privatePage(int pid, const std::string& key, const std::string& rest) {
  // The key is random and the process id is new for each run, so both are taken from the session
  // and put into the expected page. The caller's rest must bring the blank line that ends the
  // header.
  return std::string(kLoginReplies) + kPageHeader + sessionCookieLine(std::to_string(pid)) + keyLine(key) +
         rest + "\r\n";
}

// Here the page follows the login replies directly. Unlike the errors of the dialogue, a failure
// in this phase is not fetched with "GMSG".
std::string errorAnswer(const std::string& heading) {
  return kLoginReplies + expectedErrorPage(heading) + "\r\n";
}

class LoginProcessingTest : public ::testing::Test {
 protected:
  // The environment is stored under the same name again for each case of a test, with extra
  // holding the keys that case is about.
  void store(const char* name, const Settings& extra = {}) {
    TestInstallation::storeEnvironment(Config::ApplicationKind, name, shopSettings(installation, db, extra));
  }

  // The database is set up from the installation, so the installation must be declared first.
  // Members are destroyed in reverse order, which also keeps it alive until the database is gone.
  TestInstallation installation;
  ShopDatabase db{installation};
};

TEST_F(LoginProcessingTest, PrivateLoginRedirectsToTheHomePageWithTheSessionAndKeyCookies) {
  struct Case {
    std::string homepage;
    std::string serverUrl;
    std::string location;
  };
  // A relative home page such as "shop/start.html" gets the slash it lacks. Without a usable
  // server address, be it empty or one with a line end in it, the location is just the path.
  const std::vector<Case> cases = {
      {"/index.html", kServerUrl, std::string(kServerUrl) + "/index.html"},
      {"shop/start.html", kServerUrl, std::string(kServerUrl) + "/shop/start.html"},
      {"/index.html", "", "/index.html"},
      // A server address that would break the header line is not used.
      {"/index.html", "http://x\r\nSet-Cookie: evil=1", "/index.html"},
  };
  for (const Case& c : cases) {
    store("shop", {{"homepage", c.homepage}});
    // The mark and the count of access records are taken before the login, so the checks below see
    // only what this round has added.
    DebugLogMark mark(installation);
    std::vector<std::string> access = logLines(accessLogPath(installation));
    auto session = std::make_unique<LoggedInSession>("shop", kUser, kPassword, c.serverUrl);
    const std::string& key = session->key();
    // This has to stop the test: the key is searched for in the log below, and an empty key would
    // be found in any text.
    ASSERT_EQ(key.size(), 32u) << c.homepage;
    EXPECT_EQ(maskDate(session->firstPage()),
              privatePage(session->pid(), key,
                          "Status: 302 Moved Temporarily\r\nLocation: " + c.location + "\r\n\r\n"))
        << c.homepage;
    // The user name reaches the database as a quoted string, in the only statement this login
    // runs.
    EXPECT_EQ(mark.statements(),
              (std::vector<std::string>{"String wit_username; wit_username = \"alice\";"}));
    // The key is the session's secret: no log shows it.
    EXPECT_EQ(mark.text().find(key), std::string::npos);
    // The masked cookie must be there, which shows that the header was really logged and that the
    // key is not missing merely because nothing was written.
    EXPECT_NE(mark.text().find("MV_SES_KEY_" + host() + "=********"), std::string::npos);
    EXPECT_EQ(session->exit(), 0);
    std::vector<std::string> after = logLines(accessLogPath(installation));
    // One login adds exactly one record. The assertion also makes sure there is a last element
    // before back() is called.
    ASSERT_EQ(after.size(), access.size() + 1);
    EXPECT_EQ(after.back(), "Login:ok user=alice host=pc42");
  }
}

TEST_F(LoginProcessingTest, EveryLoginGetsAFreshKey) {
  store("shop");
  LoggedInSession first("shop", kUser, kPassword);
  // The first session is still running when the second one starts, so the two keys are in use at
  // the same time.
  LoggedInSession second("shop", kUser, kPassword);
  EXPECT_EQ(first.key().size(), 32u);
  EXPECT_EQ(second.key().size(), 32u);
  EXPECT_NE(first.key(), second.key());
  EXPECT_EQ(first.exit(), 0);
  EXPECT_EQ(second.exit(), 0);
}

TEST_F(LoginProcessingTest, FileHomePageIsCopiedAndServedThroughTheIoFrontEnd) {
  const std::string home = installation.path("home.html");
  const std::string content(3000, 'x');
  {
    std::ofstream out(home, std::ios::binary);
    // The content mixes both kinds of line end and has none after the last tag, so a copy that
    // changed or added one would differ.
    out << "<html>\r\n" << content << "\n</html>";
  }
  // The scheme is recognised in capitals as well.
  for (const char* prefix : {"file://", "FILE://"}) {
    store("filehome", {{"homepage", prefix + home}});
    LoggedInSession session("filehome", kUser, kPassword);
    const std::string pid = std::to_string(session.pid());
    // The browser is not sent to the file itself but to zdb-io.exe with the process id in WIT_sc.
    // The copy's name ends in the same id, which ties the request to this session's file.
    EXPECT_EQ(maskDate(session.firstPage()),
              privatePage(session.pid(), session.key(),
                          "Status: 302 Moved Temporarily\r\nLocation: " + std::string(kServerUrl) +
                              "/cgi-bin/zdb-io.exe?WIT_sc=" + pid + "&WIT_do=c\r\n\r\n"))
        << prefix;
    const std::string copy = installation.location() + "TEMP/morvane-homepage." + pid;
    // The copy must be compared before the session is told to exit, because it is deleted then.
    EXPECT_EQ(readWholeFile(copy), readWholeFile(home)) << prefix;
    EXPECT_EQ(session.exit(), 0);
    // The copy goes with the session.
    EXPECT_FALSE(std::filesystem::exists(copy)) << prefix;
  }
}

TEST_F(LoginProcessingTest, FileHomePageWithoutAServerUrlIsReachedByItsPath) {
  const std::string home = installation.path("home.html");
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before the login reads it.
  std::ofstream(home) << "<p>home</p>";
  store("filehome", {{"homepage", "file://" + home}});
  LoggedInSession session("filehome", kUser, kPassword, "");
  EXPECT_EQ(maskDate(session.firstPage()),
            privatePage(session.pid(), session.key(),
                        "Status: 302 Moved Temporarily\r\nLocation: /cgi-bin/zdb-io.exe?WIT_sc=" +
                            std::to_string(session.pid()) + "&WIT_do=c\r\n\r\n"));
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(LoginProcessingTest, PublicLoginSendsTheDebuggingPageWithoutCookies) {
  ReportListener dispatcher;
  installation.setReportPort(dispatcher.port());
  // The account is part of the environment here, which lets the login below send "-" for both user
  // and password.
  TestInstallation::storeEnvironment(
      Config::PublicKind, "public",
      shopSettings(installation, db, {{"userid", kPublicUser}, {"passwd", kPublicPassword}}));
  DebugLogMark mark(installation);
  LoggedInSession session("public", "-", "-");
  // The whole answer is compared, so a cookie line in it would fail the test. maskDate is not
  // needed, since the only date in it is a fixed one in the past.
  EXPECT_EQ(
      session.firstPage(),
      std::string(kLoginReplies) +
          "Cache-control: no-cache\r\nPragma: no-cache\r\nAge: 0\r\nExpires: Thu, 01 Dec 1994 16:00:00 "
          "GMT\r\nContent-type: text/html\r\n\r\n<H1>Public Session Debugging</H1>\r\n<p><hr><p><a "
          "href=/cgi-bin/zdb-get.exe?WIT_template=tm/menu&submit=Login>View menu</a> of templates\r\n<p><a "
          "href=/cgi-bin/zdb-logout.exe?WIT_html=/>Logout</a>\r\n\r\n");
  EXPECT_EQ(session.key(), "");
  EXPECT_EQ(mark.statements(), (std::vector<std::string>{"String wit_username; wit_username = \"web\";"}));
  // A public session tells the dispatcher that it is ready, naming its process id, and ends with a
  // different report.
  EXPECT_EQ(dispatcher.nextReport(), "READY " + std::to_string(session.pid()) + "\r\n");
  EXPECT_EQ(session.exit(), 0);
}

TEST_F(LoginProcessingTest, FailuresSendTheirPageAndEndTheProcess) {
  struct Case {
    const char* name;
    Settings extra;
    std::string user;
    std::string password;
    std::string answer;
    std::string record;
  };
  // An empty answer means that the text comes from the database and is checked only in outline.
  // The cases with an answer must match it to the last character.
  const std::vector<Case> cases = {
      {"wrong password", {}, kUser, "nope", "", "Login:error(database)"},
      {"no account",
       {},
       "-",
       "-",
       errorAnswer("3026 : Failed to connect to the database. 'userid' or 'passwd' is incorrect."),
       "Login:error"},
      {"missing home file",
       {{"homepage", "file:///nonexistent/home.html"}},
       kUser,
       kPassword,
       errorAnswer("3014 : failed to access homepage file."),
       "Login:error(file)"},
      {"missing database environment file",
       {{"dbenvfile", "/nonexistent/shop.dbenv"}},
       kUser,
       kPassword,
       "",
       "Login:error(database)"},
  };
  for (const Case& c : cases) {
    store("shop", c.extra);
    DebugLogMark mark(installation);
    std::vector<std::string> access = logLines(accessLogPath(installation));
    LoggedInSession session("shop", c.user, c.password);
    std::string page = maskDate(session.firstPage());
    if (c.answer.empty()) {
      // The database's own text, which names neither half of a refused account.
      ASSERT_EQ(page.rfind(kLoginReplies, 0), 0u) << c.name;
      EXPECT_NE(page.find("<h2>"), std::string::npos) << c.name;
      // The server's own error pages have headings that start with their number, such as "3026 :
      // ". A heading starting with 30 would therefore mean that the database's text had been
      // replaced.
      EXPECT_EQ(page.find("<h2>30"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(page, c.answer) << c.name;
    }
    // No "EXIT" is sent: after a failure the process ends by itself, and with status 0.
    EXPECT_EQ(session.process().wait(), 0) << c.name;
    std::vector<std::string> after = logLines(accessLogPath(installation));
    ASSERT_EQ(after.size(), access.size() + 1) << c.name;
    // The record is compared by its beginning only, because details such as the host follow it.
    EXPECT_EQ(after.back().rfind(c.record, 0), 0u) << c.name << ": " << after.back();
    // The pipe is named after the process id. One left behind would offer later requests a session
    // that no longer exists.
    EXPECT_EQ(std::filesystem::exists(installation.location() + "run/pipe/MORVANE/" +
                                      std::to_string(session.pid())),
              false)
        << c.name;
  }
}

TEST_F(LoginProcessingTest, PipeThatCannotBeCreatedGivesItsPageBeforeTheDatabaseIsOpened) {
  // The folder has to be removed first, since a plain file cannot take its name while it exists.
  // With the file in place the folder cannot be made again and creating the pipe fails.
  store("shop");
  // A file where the pipes' folder should be.
  std::filesystem::remove_all(installation.location() + "run/pipe");
  std::ofstream(installation.location() + "run/pipe") << "in the way";
  DebugLogMark mark(installation);
  LoggedInSession session("shop", kUser, kPassword);
  EXPECT_EQ(maskDate(session.firstPage()), errorAnswer("3004 : Failed to create fifo."));
  EXPECT_EQ(session.process().wait(), 0);
  // The absence of zdbSesStart shows the order: the pipe is created first, so this failure leaves
  // no database session to end.
  EXPECT_EQ(mark.text().find("zdbSesStart"), std::string::npos);
  EXPECT_EQ(logLines(accessLogPath(installation)).back(), "Login:error(network) host=pc42");
}

TEST_F(LoginProcessingTest, SessionOpenedBeforeAFailedHomePageIsEnded) {
  // The missing home file is noticed only after the database session has been opened, so this
  // error path has to end that session itself. The log must show both calls.
  store("shop", {{"homepage", "file:///nonexistent/home.html"}});
  DebugLogMark mark(installation);
  LoggedInSession session("shop", kUser, kPassword);
  EXPECT_EQ(session.process().wait(), 0);
  const std::string log = mark.text();
  EXPECT_NE(log.find("CAPI::[zdbSesStart ok!]"), std::string::npos);
  EXPECT_NE(log.find("CAPI::[zdbSesEnd ok!]"), std::string::npos);
}

TEST_F(LoginProcessingTest, RequestsMustPresentTheSessionsKey) {
  store("shop");
  LoggedInSession session("shop", kUser, kPassword);
  const std::string pid = std::to_string(session.pid());
  std::string wrong = session.key();
  // Only the first digit changes, to 'b' if it was 'a' and to 'a' otherwise, so the wrong key
  // keeps its length and is still made of hex digits.
  wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
  PipeClient client(pipeNameOf(session.pid()));
  EXPECT_EQ(client.readReply(), kSessionIdPrompt);
  // The lines leave out the key, get one digit wrong, and add a 33rd digit to the wrong key. All
  // get the same reply, so it does not tell how close a key was.
  for (const std::string& line :
       {"SESS " + pid, "SESS " + pid + " " + wrong, "SESS " + pid + " " + wrong + "0"}) {
    client.send(line + "\r\n");
    EXPECT_EQ(client.readReply(), kCannotUse) << line;
  }
  // The refusals above did not close the connection, so the right key is still accepted on it.
  client.send(session.sessLine());
  EXPECT_EQ(client.readReply(), kInputCommand);
  client.send("EXIT\r\n");
  EXPECT_EQ(client.readToEnd(), "");
  // "EXIT" sent through the pipe ends the whole session process, not just this one connection.
  EXPECT_EQ(session.process().wait(), 0);
}

}  // namespace
