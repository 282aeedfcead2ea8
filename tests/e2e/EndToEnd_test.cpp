// The whole system as a browser meets it: the web server with its front end (lighttpd with the CGI programs,
// lighttpd and nginx with the FastCGI front end, each case under all three), the dispatcher, the connection
// servers and the demo gallery's database, in an installation of the test's own, driven with curl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/ProgramRun.h"
#include "testing/ProtocolTexts.h"
#include "tests/e2e/E2eSupport.h"

namespace {

// The expected cookie names are built at run time because they end in the computer's name: where
// computerName() gives "alpha", the session cookie is MV_SES_ID_alpha. This constant must stay
// above the two made from it, since the globals of one source file are initialised in the order
// they are defined.
const std::string kHost = computerName();
const std::string kSessionCookie = "MV_SES_ID_" + kHost;
const std::string kKeyCookie = "MV_SES_KEY_" + kHost;

// The body of the front end's error page of code with its message.
std::string errorPage(int code, const std::string& message) {
  // Tests compare this text with the whole body, so the \r\n after the heading and at the end
  // count too. The message goes in as it stands, without HTML escaping; errorPage(2004, "Already
  // logged out.") holds "<h2>2004 : Already logged out.</h2>".
  return "<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error (CGI)</h1>\r\n"
         "<h2>" +
         std::to_string(code) + " : " + message + "</h2></body></html>\r\n";
}

E2eLayout layoutOf(WebServer webServer) {
  E2eLayout layout;
  layout.webServer = webServer;
  layout.nginx = MORVANE_NGINX;
  return layout;
}

// Every test runs once for each web server listed at the end of the file, each time in a new
// fixture object and so with a new installation. A test first prepares files, settings or media,
// then calls serve(), and then acts as one or more browsers, each with a CookieJar of its own.
class EndToEndTest : public ::testing::TestWithParam<WebServer> {
 protected:
  void SetUp() override {
    // The installation member is already constructed when SetUp runs, but its failure is looked at
    // only after these checks. A machine without the programs therefore skips the test instead of
    // failing it; a skip here also keeps the test body from running.
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    if (GetParam() == WebServer::Nginx && std::string(MORVANE_NGINX).empty()) {
      GTEST_SKIP() << "nginx is needed (scripts/install-deps.sh installs it)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  // Starts the servers, with server.env replaced by serverEnvironment when one is given.
  void serve(const std::string& serverEnvironment = "") {
    // The settings are written before the servers start, so that they start with them. An empty
    // argument leaves the installation's own server.env in place.
    if (!serverEnvironment.empty()) installation.writeServerEnvironment(serverEnvironment);
    ASSERT_TRUE(installation.startServers()) << installation.failure();
  }

  std::string url(const std::string& path) const { return installation.site() + path; }

  HttpResponse login(CookieJar& jar, const std::string& environment, const std::string& user = "demo",
                     const std::string& password = "demo") {
    return logIn(installation.site(), jar, environment, user, password);
  }

  // Sends the jar's cookies and then lets the jar take those of the answer, so a chain of calls
  // carries a session along as a browser does. Redirects are not followed: a logout comes back
  // here as its 302. Tests that need fixed cookies call httpRequest themselves.
  HttpResponse get(CookieJar& jar, const std::string& path) {
    HttpResponse answer = httpRequest(url(path), jar.header());
    jar.take(answer);
    return answer;
  }

  // The session id the jar holds, 0 for none.
  static int sessionOf(const CookieJar& jar) {
    std::optional<std::string> id = jar.get(kSessionCookie);
    // The digit check keeps std::stoi from throwing on the value "logout", which the logout
    // program sets. "4711" gives 4711, while "logout", "0", an empty value and a missing cookie
    // all give 0. The cast is needed because std::isdigit is undefined for negative char values.
    return id && !id->empty() && std::isdigit(static_cast<unsigned char>((*id)[0])) ? std::stoi(*id) : 0;
  }

  // Asserts the answer of a request whose session the front end finds gone or refused: both cookies expire
  // and page 2005 follows.
  static void expectSessionGone(const HttpResponse& answer) {
    EXPECT_EQ(answer.status, 200);
    std::vector<std::string> cookies = answer.setCookies();
    // A fatal assertion, since the lines below index both cookies.
    ASSERT_EQ(cookies.size(), 2u);
    // The two cookies end differently: the session cookie stays in the browser with the value 0,
    // which sessionOf reads as no session, while Max-Age=0 makes the browser drop the key cookie.
    EXPECT_EQ(cookies[0], kSessionCookie + "=0; path=/");
    EXPECT_EQ(cookies[1], kKeyCookie + "=; path=/; Max-Age=0");
    EXPECT_EQ(answer.body, errorPage(2005, "Timeout occured."));
  }

  // Built anew for each test, before SetUp, from the web server that is the test's parameter.
  E2eInstallation installation{zdb::Backend::Sqlite, "", layoutOf(GetParam())};
};

TEST_P(EndToEndTest, TheLoginPagePostsToTheLoginProgramAndNothingElseRunsFromCgiBin) {
  // A file beside the programs is neither run nor handed out.
  {
    std::FILE* stray = std::fopen((installation.location() + "cgi-bin/notes.txt").c_str(), "w");
    ASSERT_NE(stray, nullptr);
    std::fputs("not for the web\n", stray);
    std::fclose(stray);
  }
  serve();
  HttpResponse page = httpRequest(url("/"));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<form id=\"login\" method=\"post\" action=\"/cgi-bin/zdb-login.exe\">"),
            std::string::npos)
      << page.body;
  HttpResponse stray = httpRequest(url("/cgi-bin/notes.txt"));
  // The status alone would not show that the text stayed inside, so the body is searched as well.
  EXPECT_EQ(stray.status, 403);
  EXPECT_EQ(stray.body.find("not for the web"), std::string::npos);
}

TEST_P(EndToEndTest, LoginWithAPathHomePageThenTemplatesMediaAndLogout) {
  serve();
  CookieJar jar;
  HttpResponse first = login(jar, "demo");
  ASSERT_EQ(first.status, 302) << first.body;
  EXPECT_EQ(first.header("Location"), installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/menu");
  // The number in the session cookie is also the process id of the session's connection server,
  // which is why it can be passed to waitUntilEnded and isRunning.
  int session = sessionOf(jar);
  ASSERT_GT(session, 0);
  std::vector<std::string> cookies = first.setCookies();
  ASSERT_EQ(cookies.size(), 2u);
  EXPECT_EQ(cookies[0], kSessionCookie + "=" + std::to_string(session) + "; path=/");
  std::optional<std::string> key = jar.get(kKeyCookie);
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->size(), 32u);
  EXPECT_EQ(key->find_first_not_of("0123456789abcdefABCDEF"), std::string::npos);
  // Only the key cookie is HttpOnly; the session cookie above is compared in full without that
  // attribute.
  EXPECT_EQ(cookies[1], kKeyCookie + "=" + *key + "; path=/; HttpOnly");

  // The home page: the menu template, for this user.
  HttpResponse menu = get(jar, "/cgi-bin/zdb-get.exe?WIT_template=tm/menu");
  EXPECT_EQ(menu.status, 200);
  // rfind with position 0 tests for a prefix, so a charset after the type is accepted. value_or
  // turns a missing header into a failed comparison.
  EXPECT_EQ(menu.header("Content-Type").value_or("").rfind("text/html", 0), 0u);
  EXPECT_NE(menu.body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos) << menu.body;
  for (const char* title :
       {"Sunrise over the Dunes", "Composition in Blue, Yellow and Red", "Harbour at Night"}) {
    EXPECT_NE(menu.body.find(title), std::string::npos) << title;
  }
  // Inside the page the & of a link is written &amp;, whereas the request below sends the plain
  // character.
  EXPECT_NE(menu.body.find("WIT_template=tm/painting&amp;WIT_oid=Gallery::Painting::p3"), std::string::npos);

  // The page for an object, with its picture.
  HttpResponse painting =
      get(jar, "/cgi-bin/zdb-get.exe?WIT_template=tm/painting&WIT_oid=Gallery::Painting::p3");
  EXPECT_EQ(painting.status, 200);
  EXPECT_NE(painting.body.find("<h1>Harbour at Night</h1>"), std::string::npos) << painting.body;
  // The + of image/svg+xml travels as %2B, because a bare + in a query is commonly read as a
  // space.
  EXPECT_NE(painting.body.find("WIT_oid=Gallery::Picture::harbour&amp;WIT_ctype=image/svg%2Bxml"),
            std::string::npos);
  HttpResponse picture =
      get(jar, "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::harbour&WIT_ctype=image/svg%2Bxml");
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.header("Content-Type"), "image/svg+xml");
  EXPECT_EQ(picture.body,
            readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/harbour.svg"));

  // Logout ends the session and its connection server, and sends the browser to the logged-out page.
  HttpResponse logout = get(jar, "/cgi-bin/zdb-logout.exe?WIT_html=/logged-out.html");
  EXPECT_EQ(logout.status, 302) << logout.body;
  EXPECT_EQ(logout.header("Location"), installation.site() + "/logged-out.html");
  cookies = logout.setCookies();
  // At least one cookie is enough here, because only the first is compared; the end of the key
  // cookie is checked through the jar.
  ASSERT_GE(cookies.size(), 1u);
  EXPECT_EQ(cookies[0], kSessionCookie + "=logout; path=/");
  EXPECT_FALSE(jar.get(kKeyCookie).has_value()) << "the key cookie is expired with the session";
  // The logout's answer may arrive before the process is gone, so the test waits for its end.
  EXPECT_TRUE(waitUntilEnded(session));
  EXPECT_NE(httpRequest(url("/logged-out.html")).body.find("You have logged out."), std::string::npos);
}

TEST_P(EndToEndTest, MediaObjectsArriveByteForByte) {
  // Every byte value, over more than one piece of the database's stream.
  std::string bytes;
  // 20 rounds of 256 values make 5120 bytes, including NUL, CR and LF, so a text conversion or a
  // cut at a zero byte would show.
  for (int round = 0; round < 20; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  }
  std::string file = installation.location() + "TEMP/bytes.bin";
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    // Closing writes out the buffered bytes, so it has to come before mvdb reads the file.
    std::fclose(out);
  }
  ASSERT_TRUE(installation.mvdb(
      {"media", "add", "Gallery::Document", "bytes", file, "--type", "application/octet-stream"}));
  serve();
  CookieJar jar;
  ASSERT_EQ(login(jar, "demo").status, 302);

  struct Case {
    const char* query;
    const char* contentType;
    std::string expected;
  } cases[] = {
      {"WIT_oid=Gallery::Image::logo&WIT_ctype=image/png", "image/png",
       readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/logo.png")},
      {"WIT_oid=Gallery::Document::bytes&WIT_ctype=application/octet-stream", "application/octet-stream",
       bytes},
      {"WIT_oid=Gallery::Document::notes&WIT_ctype=text/plain", "text/plain",
       readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/notes.txt")},
  };
  for (const Case& each : cases) {
    HttpResponse media = get(jar, std::string("/cgi-bin/zdb-get.exe?") + each.query);
    EXPECT_EQ(media.status, 200) << each.query;
    EXPECT_EQ(media.header("Content-Type"), each.contentType) << each.query;
    EXPECT_EQ(media.body.size(), each.expected.size()) << each.query;
    // The comparison sits inside EXPECT_TRUE so that a mismatch prints the query and not the
    // binary contents.
    EXPECT_TRUE(media.body == each.expected) << each.query;
  }

  // An object that is no media object: the error page under its own HTML type, one header block only.
  HttpResponse notMedia = get(jar, "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Painting::p1&WIT_ctype=image/png");
  EXPECT_EQ(notMedia.header("Content-Type"), "text/html");
  EXPECT_NE(notMedia.body.find("3022"), std::string::npos) << notMedia.body;
  // A header line inside the body would mean that a second header block followed the one the web
  // server had already used.
  EXPECT_EQ(notMedia.body.find("Content-type:"), std::string::npos) << notMedia.body;
}

TEST_P(EndToEndTest, LoginWithAFileHomePageIsServedThroughTheIoProgram) {
  serve();
  CookieJar jar;
  HttpResponse first = login(jar, "demofile");
  ASSERT_EQ(first.status, 302) << first.body;
  int session = sessionOf(jar);
  ASSERT_GT(session, 0);
  std::string io = "/cgi-bin/zdb-io.exe?WIT_sc=" + std::to_string(session) + "&WIT_do=c";
  EXPECT_EQ(first.header("Location"), installation.site() + io);

  HttpResponse home = get(jar, io);
  EXPECT_EQ(home.status, 200);
  EXPECT_EQ(home.header("Content-Type").value_or("").rfind("text/html", 0), 0u);
  EXPECT_EQ(home.body, readWholeFile(installation.location() + "demo/welcome.html"));
  // get() has let the jar take this answer's cookies, so this shows that the page neither replaced
  // nor ended the session.
  EXPECT_EQ(sessionOf(jar), session);

  // The session behind the page is the user's own.
  HttpResponse menu = get(jar, "/cgi-bin/zdb-get.exe?WIT_template=tm/menu");
  EXPECT_NE(menu.body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos) << menu.body;
  EXPECT_EQ(get(jar, "/cgi-bin/zdb-logout.exe?WIT_html=/logged-out.html").status, 302);
  EXPECT_TRUE(waitUntilEnded(session));
}

TEST_P(EndToEndTest, AWrongPasswordGetsTheServersErrorPageAndNoSession) {
  serve();
  CookieJar jar;
  // The password is an unusual string, so the search for it further down cannot match ordinary
  // words of the page.
  HttpResponse answer = login(jar, "demo", "demo", "Xq7-not-it");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(sessionOf(jar), 0);
  EXPECT_NE(answer.body.find("Morvane: Error Information"), std::string::npos) << answer.body;
  EXPECT_EQ(answer.body.find("Xq7-not-it"), std::string::npos) << "the password must not be shown";
}

// An environment's relative paths are taken from the installation folder, never from the folder the
// dispatcher runs in (the test's own, which holds neither the database nor the logs).
TEST_P(EndToEndTest, AnEnvironmentsRelativePathsAreTakenFromTheInstallationFolder) {
  // If the path also resolved from the test's own folder, a login could succeed without showing
  // which folder was used.
  ASSERT_FALSE(std::filesystem::exists("db/gallery.dbenv"));
  const std::string file = installation.location() + "demo/relative.env";
  writeWholeFile(file,
                 "homepage = /cgi-bin/zdb-get.exe?WIT_template=tm/menu\n"
                 "dbname = gallery\n"
                 "dbenvfile = db/gallery.dbenv\n"
                 "acslog = log/relative-access.log\n"
                 "errorlog = log/relative-error.log\n");
  // Imports the file under the name "relative", which the login below uses, before the servers
  // start.
  ProgramRun import;
  import.command = {installation.location() + "sbin/mvimpenv", "-f", file, "-r", "relative", "-y"};
  ASSERT_EQ(runProgram(import).status, 0);
  serve();

  CookieJar jar;
  ASSERT_EQ(login(jar, "relative").status, 302);
  EXPECT_NE(get(jar, "/cgi-bin/zdb-get.exe?WIT_template=tm/menu").body.find("Sunrise over the Dunes"),
            std::string::npos);
  // Asks for a missing template on purpose, to cause the entry that the relative error log is
  // searched for below.
  EXPECT_NE(get(jar, "/cgi-bin/zdb-get.exe?WIT_template=tm/nosuch").body.find("does not exist"),
            std::string::npos);
  EXPECT_NE(readWholeFile(installation.location() + "log/relative-access.log").find("Login:ok"),
            std::string::npos);
  EXPECT_NE(readWholeFile(installation.location() + "log/relative-error.log").find("template=tm/nosuch"),
            std::string::npos);
}

TEST_P(EndToEndTest, LoginsBeyondTheConnectionLimitGetTheRefusalUntilASessionEnds) {
  serve("maxconnection = 1\n");
  CookieJar owner;
  ASSERT_EQ(login(owner, "demo").status, 302);
  int session = sessionOf(owner);

  CookieJar second;
  HttpResponse refused = login(second, "demo");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.header("Cache-control"), "no-cache");
  EXPECT_EQ(refused.header("Pragma"), "no-cache");
  EXPECT_EQ(refused.header("Expires"), "Thu, 01 Dec 1994 16:00:00 GMT");
  EXPECT_EQ(refused.body, kRefusalPage);
  EXPECT_EQ(sessionOf(second), 0);

  EXPECT_EQ(get(owner, "/cgi-bin/zdb-logout.exe").status, 302);
  // Without this wait the next login could come while the ended session still takes up the only
  // connection.
  ASSERT_TRUE(waitUntilEnded(session));
  EXPECT_EQ(login(second, "demo").status, 302);
  EXPECT_GT(sessionOf(second), 0);
}

TEST_P(EndToEndTest, AMinusOneLimitRefusesEveryLogin) {
  serve("maxconnection = -1\n");
  CookieJar jar;
  HttpResponse refused = login(jar, "demo");
  EXPECT_EQ(refused.status, 200);
  EXPECT_EQ(refused.body, kRefusalPage);
  // A refused login leaves no cookie of any kind, not even an expired one.
  EXPECT_TRUE(jar.header().empty());
}

TEST_P(EndToEndTest, AGetForASessionThatHasEndedExpiresBothCookies) {
  serve();
  // A session id that no connection server holds.
  CookieJar stranger;
  // The test's own process id is a number in use, so no connection server can have it while the
  // test runs.
  stranger.set(kSessionCookie, std::to_string(getpid()));
  expectSessionGone(httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), stranger.header()));

  // A session that the user has left: the browser still sends its cookies.
  CookieJar jar;
  ASSERT_EQ(login(jar, "demo").status, 302);
  int session = sessionOf(jar);
  // The header is copied before the logout, because get() would let the jar take the cookies that
  // end the session.
  std::string leftBehind = jar.header();
  EXPECT_EQ(get(jar, "/cgi-bin/zdb-logout.exe").status, 302);
  ASSERT_TRUE(waitUntilEnded(session));
  expectSessionGone(httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), leftBehind));
}

TEST_P(EndToEndTest, ALogoutWithoutACookieIsAlreadyLoggedOut) {
  serve();
  HttpResponse answer = httpRequest(url("/cgi-bin/zdb-logout.exe?WIT_html=/logged-out.html"));
  // Without a session the WIT_html page is not used: the answer is page 2004 with status 200, not
  // a redirect.
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.setCookies().empty());
  EXPECT_EQ(answer.body, errorPage(2004, "Already logged out."));
}

TEST_P(EndToEndTest, AStolenSessionIdWithoutItsKeyIsRefusedAndTheSessionLivesOn) {
  serve();
  CookieJar owner;
  ASSERT_EQ(login(owner, "demo").status, 302);
  int session = sessionOf(owner);
  ASSERT_GT(session, 0);

  const std::string id = kSessionCookie + "=" + std::to_string(session);
  // Three ways to lack the key: none at all, a wrong one of the full 32 characters, and one that
  // is too short and not hexadecimal.
  for (const std::string& cookies :
       {id, id + "; " + kKeyCookie + "=00000000000000000000000000000000", id + "; " + kKeyCookie + "=zz"}) {
    SCOPED_TRACE(cookies);
    expectSessionGone(httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), cookies));
    // Logout is tried as well, since knowing the id alone must not be enough to end another user's
    // session.
    expectSessionGone(httpRequest(url("/cgi-bin/zdb-logout.exe"), cookies));
  }

  // After six refused requests the process must still run, and the owner's cookies must still open
  // the menu, so the refusals changed nothing on the server's side.
  EXPECT_TRUE(isRunning(session));
  HttpResponse menu = get(owner, "/cgi-bin/zdb-get.exe?WIT_template=tm/menu");
  EXPECT_NE(menu.body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos) << menu.body;
}

INSTANTIATE_TEST_SUITE_P(WebServers, EndToEndTest,
                         ::testing::Values(WebServer::LighttpdCgi, WebServer::LighttpdFastCgi,
                                           WebServer::Nginx),
                         [](const ::testing::TestParamInfo<WebServer>& info) {
                           // The names become the last part of each test's name, as in
                           // WebServers/EndToEndTest.AMinusOneLimitRefusesEveryLogin/Nginx.
                           // GoogleTest needs them unique and not empty, so a new WebServer value
                           // in the list above needs a case here.
                           switch (info.param) {
                             case WebServer::LighttpdCgi:
                               return "LighttpdCgi";
                             case WebServer::LighttpdFastCgi:
                               return "LighttpdFastCgi";
                             case WebServer::Nginx:
                               return "Nginx";
                           }
                           return "";
                         });

}  // namespace
