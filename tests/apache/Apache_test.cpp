// The whole system through a real Apache httpd with the plug-in inside it: the shipped configuration, the
// dispatcher, the connection servers and the demo gallery's database in an installation of the test's own,
// driven with curl. The CGI programs are served by the same httpd under /cgi-bin/, and many sessions at
// once go through the event MPM's threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "testing/TestPatience.h"
#include "tests/apache/ApacheServer.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kHost = computerName();
const std::string kSessionCookie = "MV_SES_ID_" + kHost;
const std::string kKeyCookie = "MV_SES_KEY_" + kHost;
const std::string kMenu = "/Morvane/zdb-get.exe?WIT_template=tm/menu";
const std::string kLogo = "/Morvane/zdb-get.exe?WIT_oid=Gallery::Image::logo&WIT_ctype=image/png";

std::string errorPage(int code, const std::string& message) {
  return "<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error "
         "(NSAPI)</h1>\r\n"
         "<h2>" +
         std::to_string(code) + " : " + message + "</h2></body></html>\r\n";
}

class ApacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string missing = ApacheServer::missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }
  void TearDown() override {
    apache.stop();
    EXPECT_EQ(apache.errorLines(expectedErrors), std::vector<std::string>{});
  }

  void serve() {
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    ASSERT_TRUE(apache.start()) << apache.failure();
  }
  std::string url(const std::string& path) const { return apache.site() + path; }

  HttpResponse login(CookieJar& jar) {
    HttpResponse answer = httpRequest(url("/Morvane/zdb-login.exe"), jar.header(),
                                      "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo");
    jar.take(answer);
    return answer;
  }
  HttpResponse get(CookieJar& jar, const std::string& path) {
    HttpResponse answer = httpRequest(url(path), jar.header());
    jar.take(answer);
    return answer;
  }
  static void expectSessionGone(const HttpResponse& answer) {
    EXPECT_EQ(answer.status, 500);
    EXPECT_EQ(answer.setCookies(), (std::vector<std::string>{kSessionCookie + "=logout; path=/",
                                                             kKeyCookie + "=; path=/; Max-Age=0"}));
    EXPECT_EQ(answer.body, errorPage(2005, "Timeout occured."));
  }

  ApachePort port;
  // Texts of error log lines that the test makes happen.
  std::vector<std::string> expectedErrors;
  E2eInstallation installation;
  ApacheServer apache{installation, port};
};

TEST_F(ApacheTest, ALoggedInVisitThroughThePlugin) {
  // A multimedia object whose bytes begin with line ends, which no header parsing may take for its own.
  const std::string notes = "\r\n\nlines after two line ends\n";
  writeWholeFile(installation.location() + "notes.txt", notes);
  ASSERT_TRUE(installation.mvdb({"media", "add", "Gallery::Document", "blank",
                                 installation.location() + "notes.txt", "--type", "text/plain"}));
  apache.configureBeforeInclude("Define MORVANE_SERVER_URL " + apache.site());
  serve();

  CookieJar jar;
  HttpResponse first = login(jar);
  EXPECT_EQ(first.status, 302);
  // The environment's home page names the CGI program; the redirect leads to the plug-in, at the serverUrl.
  EXPECT_EQ(first.header("Location"), apache.site() + kMenu);
  ASSERT_TRUE(jar.get(kSessionCookie).has_value());
  ASSERT_EQ(jar.get(kKeyCookie).value_or("").size(), 32u);

  HttpResponse page = get(jar, kMenu);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html");
  EXPECT_NE(page.body.find("<b id=\"username\">demo</b>"), std::string::npos) << page.body;

  HttpResponse logo = get(jar, kLogo);
  EXPECT_EQ(logo.status, 200);
  EXPECT_EQ(logo.header("Content-Type"), "image/png");
  EXPECT_EQ(logo.body, readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/logo.png"));
  HttpResponse blank = get(jar, "/Morvane/zdb-get.exe?WIT_oid=Gallery::Document::blank&WIT_ctype=text/plain");
  EXPECT_EQ(blank.body, notes);

  const CookieJar before = jar;
  HttpResponse out = get(jar, "/morvane/zdb-logout.exe?WIT_html=/logged-out.html");
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.header("Location"), apache.site() + "/logged-out.html");
  EXPECT_FALSE(jar.get(kKeyCookie).has_value());

  CookieJar stale = before;
  expectSessionGone(get(stale, kMenu));
}

TEST_F(ApacheTest, VisitorsErrorPagesAndWhatIsLeftToApache) {
  serve();
  // Without a serverUrl the redirect stays on the site.
  CookieJar owner;
  EXPECT_EQ(login(owner).header("Location"), kMenu);

  HttpResponse visit = httpRequest(url("/Morvane/zdb-get.exe?WIT_template=tm/visit"));
  EXPECT_EQ(visit.status, 200);
  EXPECT_NE(visit.body.find("Harbour at Night"), std::string::npos) << visit.body;

  HttpResponse loggedOut = httpRequest(url("/Morvane/zdb-logout.exe"));
  EXPECT_EQ(loggedOut.status, 500);
  EXPECT_EQ(loggedOut.body, errorPage(2004, "Already logged out."));

  // Somebody who has the session id but not the key is refused, and the session goes on for its owner.
  CookieJar thief;
  thief.set(kSessionCookie, owner.get(kSessionCookie).value_or(""));
  expectSessionGone(get(thief, kMenu));
  EXPECT_EQ(get(owner, kMenu).status, 200);

  // A home page that is a file: the connection server leaves its copy in TEMP, and the plug-in, inside httpd
  // and under httpd's account, serves it back.
  CookieJar reader;
  HttpResponse first =
      httpRequest(url("/Morvane/zdb-login.exe"), "", "WIT_env=demofile&WIT_userid=demo&WIT_passwd=demo");
  reader.take(first);
  const std::string copy = first.header("Location").value_or("");
  EXPECT_EQ(copy.rfind("/Morvane/zdb-io.exe?WIT_sc=", 0), 0u) << copy;
  HttpResponse welcome = get(reader, copy);
  EXPECT_EQ(welcome.status, 200);
  EXPECT_EQ(welcome.header("Content-Type"), "text/html");
  EXPECT_NE(welcome.body.find("<h1 id=\"welcome\">"), std::string::npos) << welcome.body;

  // Everything else is Apache's: the site's pages, unknown paths, and the CGI programs through mod_cgid.
  HttpResponse index = httpRequest(url("/index.html"));
  EXPECT_EQ(index.status, 200);
  EXPECT_NE(index.body.find("/cgi-bin/zdb-login.exe"), std::string::npos);
  EXPECT_EQ(httpRequest(url("/Morvane/nothing.html")).status, 404);
  HttpResponse cgi = httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/visit"));
  EXPECT_EQ(cgi.status, 200);
  EXPECT_NE(cgi.body.find("Harbour at Night"), std::string::npos);
  EXPECT_EQ(httpRequest(url("/cgi-bin/mvnsapi.so")).status, 403);
}

// The site's access rules on /Morvane/ hold for the plug-in as they do for every other path of httpd.
TEST_F(ApacheTest, TheSitesAccessRulesHoldForThePlugin) {
  const std::string users = installation.location() + "apache/morvane.passwd";
  ProgramRun passwords;
  passwords.command = {"htpasswd", "-bc", users, "reader", "open-sesame"};
  ASSERT_EQ(runProgram(passwords).status, 0);
  std::string modules;
  for (const char* module : {"authz_host", "authn_core", "authn_file", "authz_user", "auth_basic"}) {
    modules += std::string("LoadModule ") + module + "_module \"" + MORVANE_APACHE_MODULES + "/mod_" +
               module + ".so\"\n";
  }
  const std::string basic = "AuthType Basic\nAuthName Morvane\nAuthBasicProvider file\nAuthUserFile \"" +
                            users + "\"\nRequire valid-user";
  // "reader:open-sesame" and "reader:wrong" in the Basic scheme.
  const std::string rightPassword = "Authorization: Basic cmVhZGVyOm9wZW4tc2VzYW1l";
  const std::string wrongPassword = "Authorization: Basic cmVhZGVyOndyb25n";
  const struct {
    const char* what;
    std::string rules;  // inside <Location /Morvane/>
    std::string header;
    int status;
  } cases[] = {
      {"everyone denied", "Require all denied", "", 403},
      {"another address only", "Require ip 192.0.2.1", "", 403},
      {"this address", "Require ip 127.0.0.1", "", 200},
      {"password missing", basic, "", 401},
      {"password wrong", basic, wrongPassword, 401},
      {"password right", basic, rightPassword, 200},
  };
  ASSERT_TRUE(installation.startServers()) << installation.failure();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    apache.setRulesAfterInclude(modules + "<Location /Morvane/>\n" + c.rules + "\n</Location>");
    ASSERT_TRUE(apache.start()) << apache.failure();
    std::vector<std::string> headers;
    if (!c.header.empty()) headers.push_back(c.header);
    HttpResponse visit = httpRequest(url("/Morvane/zdb-get.exe?WIT_template=tm/visit"), "", {}, headers);
    EXPECT_EQ(visit.status, c.status);
    EXPECT_EQ(visit.body.find("Harbour at Night") != std::string::npos, c.status == 200) << visit.body;
    // A login is refused as well before it reaches the servers.
    HttpResponse first = httpRequest(url("/Morvane/zdb-login.exe"), "",
                                     "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo", headers);
    EXPECT_EQ(first.status, c.status == 200 ? 302 : c.status);
    // The rules are the place's: the CGI programs beside it are served.
    EXPECT_EQ(httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/visit")).status, 200);
    apache.stop();
  }
}

// What the browser proves itself with (the session's key, its credentials for httpd, a token header) reaches
// neither the servers' variables nor their debug log.
TEST_F(ApacheTest, NoCredentialOfTheBrowserIsDebugged) {
  const std::string debugLog = installation.location() + "log/debugged-debug.log";
  const std::string file = installation.location() + "demo/debugged.env";
  writeWholeFile(file, readWholeFile(installation.location() + "demo/demo.env") + "debuglog = " + debugLog +
                           "\ndebugloglevel = 1\n");
  ProgramRun import;
  import.command = {installation.location() + "sbin/mvimpenv", "-f", file, "-r", "debugged", "-y"};
  ASSERT_EQ(runProgram(import).status, 0) << import.command.back();
  serve();

  const std::vector<std::string> credentials = {"Authorization: Basic cmVhZGVyOm9wZW4tc2VzYW1l",
                                                "Token: tok0123456789"};
  CookieJar jar;
  HttpResponse first = httpRequest(url("/Morvane/zdb-login.exe"), "",
                                   "WIT_env=debugged&WIT_userid=demo&WIT_passwd=demo", credentials);
  jar.take(first);
  ASSERT_EQ(first.status, 302);
  const std::string key = jar.get(kKeyCookie).value_or("");
  ASSERT_EQ(key.size(), 32u);
  HttpResponse page = httpRequest(url(kMenu), jar.header() + "; theme=dark", std::nullopt, credentials);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<b id=\"username\">demo</b>"), std::string::npos) << page.body;

  const std::string logged = readWholeFile(debugLog);
  ASSERT_NE(logged.find("EXEC"), std::string::npos) << logged;
  for (const std::string& secret :
       {key, std::string("cmVhZGVy"), std::string("tok0123456789"), std::string("theme")})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in\n" << logged;
}

// Both front ends read the cookies alike: only the cookies of the gateway's computer name (the product key's,
// which in a test installation is not the machine's) count, never a text inside another cookie's value nor
// another gateway's cookie; page 2005 expires the cookies of that name.
TEST_F(ApacheTest, BothFrontEndsReadTheCookiesOfTheirComputerNameAlike) {
  const std::string& name = kHost;
  serve();
  for (const std::string frontEnd : {"/Morvane/", "/cgi-bin/"}) {
    SCOPED_TRACE(frontEnd);
    CookieJar jar;
    HttpResponse first =
        httpRequest(url(frontEnd + "zdb-login.exe"), "", "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo");
    jar.take(first);
    ASSERT_EQ(first.status, 302);
    const std::string id = jar.get("MV_SES_ID_" + name).value_or("");
    const std::string key = jar.get("MV_SES_KEY_" + name).value_or("");
    ASSERT_NE(id, "");
    ASSERT_EQ(key.size(), 32u);
    const std::string menu = frontEnd + "zdb-get.exe?WIT_template=tm/menu";
    const std::string ours = "MV_SES_ID_" + name + "=" + id + "; MV_SES_KEY_" + name + "=" + key;
    const struct {
      const char* what;
      std::string cookies;
    } cases[] = {
        {"another gateway's cookies first", "MV_SES_ID_other=1; MV_SES_KEY_other=ab; " + ours},
        {"a session cookie inside a value", ours + "; note=%3B%20MV_SES_ID_" + name + "%3D1"},
        {"a longer name", ours + "; MV_SES_ID_" + name + "x=1"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      HttpResponse page = httpRequest(url(menu), c.cookies);
      EXPECT_EQ(page.status, 200);
      EXPECT_NE(page.body.find("<b id=\"username\">demo</b>"), std::string::npos) << page.body;
    }
    // Without its key the session is not the browser's: the cookies of this name are expired.
    HttpResponse gone = httpRequest(url(menu), "MV_SES_ID_" + name + "=" + id);
    const std::string expired = frontEnd == "/Morvane/" ? "logout" : "0";
    EXPECT_EQ(gone.setCookies(), (std::vector<std::string>{"MV_SES_ID_" + name + "=" + expired + "; path=/",
                                                           "MV_SES_KEY_" + name + "=; path=/; Max-Age=0"}));
    EXPECT_EQ(httpRequest(url(frontEnd + "zdb-logout.exe"), ours).status, 302);
  }
}

// Odd framing and odd names through httpd: a login posted in chunks logs in; a length beyond 32 bits is
// more than a request may bring, not a small one; a header name in percent codes names no login field.
TEST_F(ApacheTest, OddRequestsThroughHttpd) {
  serve();
  const std::string login = url("/Morvane/zdb-login.exe");
  const std::string form = "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo";

  HttpResponse chunked = httpRequest(login, "", form, {"Transfer-Encoding: chunked"});
  EXPECT_EQ(chunked.status, 302) << chunked.body;
  EXPECT_EQ(chunked.header("Location"), kMenu);

  HttpResponse huge = httpRequest(login, "", form, {"Content-Length: 4294967297"});
  EXPECT_EQ(huge.status, 413);
  EXPECT_EQ(huge.body, errorPage(2007, "Syntax error."));

  HttpResponse encoded = httpRequest(login, "", "WIT_userid=demo&WIT_passwd=demo", {"%57%49%54_env: demo"});
  EXPECT_NE(encoded.status, 302);
  EXPECT_EQ(encoded.setCookies(), std::vector<std::string>{});
}

// Every error through both front ends of the same httpd, side by side: the same page (the front end's own
// pages name the front end), and the same status where the server's answer gives it; the plug-in's own
// error pages and the servers' error pages go out with 500, as the plug-in has always sent them.
TEST_F(ApacheTest, EveryErrorSideBySideWithTheCgi) {
  serve();
  CookieJar owner;
  ASSERT_EQ(login(owner).status, 302);
  const std::string stale = "MV_SES_ID_" + kHost + "=" + owner.get(kSessionCookie).value_or("");
  const struct {
    const char* what;
    std::string path;  // below the front end's folder
    std::string cookies;
    std::optional<std::string> form;
    int status;        // the CGI's
    int pluginStatus;  // the plug-in's
    std::string shows;
  } cases[] = {
      {"wrong password", "zdb-login.exe", "", "WIT_env=demo&WIT_userid=demo&WIT_passwd=wrong", 200, 200,
       "Login refused"},
      {"unknown user", "zdb-login.exe", "", "WIT_env=demo&WIT_userid=nobody&WIT_passwd=x", 200, 200,
       "Login refused"},
      {"unknown environment", "zdb-login.exe", "", "WIT_env=nosuch&WIT_userid=demo&WIT_passwd=demo", 200, 500,
       "3006 : "},
      {"no environment", "zdb-login.exe", "", "WIT_userid=demo&WIT_passwd=demo", 200, 500, "3006 : "},
      {"session without its key", "zdb-get.exe?WIT_template=tm/menu", stale, std::nullopt, 200, 500,
       "2005 : Timeout occured."},
      {"logout without session", "zdb-logout.exe", "", std::nullopt, 200, 500, "2004 : Already logged out."},
      {"missing template", "zdb-get.exe?WIT_template=tm/nosuch", owner.header(), std::nullopt, 200, 200,
       "3019 : "},
      {"io delete without session id", "zdb-io.exe?WIT_do=d&WIT_fn=nothing", "", std::nullopt, 200, 200, ""},
      {"io read of a missing file", "zdb-io.exe?WIT_do=c&WIT_fn=nothing&WIT_sc=1", "", std::nullopt, 200, 500,
       "2005 : Timeout occured."},
      {"io action unknown", "zdb-io.exe?WIT_do=q&WIT_fn=nothing", "", std::nullopt, 200, 500,
       "2007 : Syntax error."},
      {"io name with a path", "zdb-io.exe?WIT_do=d&WIT_fn=..%2Fx", "", std::nullopt, 200, 500,
       "2007 : Syntax error."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResponse cgi = httpRequest(url("/cgi-bin/" + c.path), c.cookies, c.form);
    HttpResponse plugin = httpRequest(url("/Morvane/" + c.path), c.cookies, c.form);
    EXPECT_EQ(cgi.status, c.status);
    EXPECT_EQ(plugin.status, c.pluginStatus);
    EXPECT_EQ(plugin.header("Location"), std::nullopt);
    EXPECT_NE(cgi.body.find(c.shows), std::string::npos) << cgi.body;
    std::string page = cgi.body;
    if (std::size_t label = page.find("(CGI)"); label != std::string::npos) page.replace(label, 5, "(NSAPI)");
    EXPECT_EQ(plugin.body, page);
  }
}

// httpd keeps the product key's values for as long as it runs, and reads them again once the key changes.
TEST_F(ApacheTest, APluginInARunningHttpdSeesTheProductKeyChange) {
  serve();
  for (const std::string& name : {kHost, std::string("mvtestrenamed")}) {
    SCOPED_TRACE(name);
    if (name != kHost) {
      ASSERT_TRUE(installation.setComputerName(name));
    }
    for (int visit = 0; visit < 2; ++visit) {
      CookieJar jar;
      ASSERT_EQ(login(jar).status, 302);
      EXPECT_TRUE(jar.get("MV_SES_ID_" + name).has_value());
      // The plug-in finds the session by the cookies of the name it has just read.
      HttpResponse page = get(jar, kMenu);
      EXPECT_EQ(page.status, 200);
      EXPECT_NE(page.body.find("<b id=\"username\">demo</b>"), std::string::npos) << page.body;
    }
  }
}

// The size of a file that is being written, 0 while it is not there.
std::uintmax_t sizeSoFar(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// A connection server killed in the middle of a media answer leaves the browser with a download that is
// visibly broken (curl's "partial file", 18), through the plug-in and through the CGI program in the same
// httpd, in HTTP/1.1 (no last chunk) and HTTP/1.0 (closed before the announced length); each front end
// says why in httpd's error log.
TEST_F(ApacheTest, AConnectionServerKilledMidAnswerBreaksTheDownload) {
  constexpr long kBigMedia = 16L << 20;
  const std::string file = installation.location() + "big.bin";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'm');
    for (long written = 0; written < kBigMedia; written += static_cast<long>(block.size())) out << block;
  }
  ASSERT_TRUE(installation.mvdb(
      {"media", "add", "Gallery::Picture", "big", file, "--type", "application/octet-stream"}));
  std::filesystem::remove(file);
  expectedErrors = {"UnexpectedEofException: the answer ended after"};
  serve();

  const struct {
    const char* frontEnd;
    const char* protocol;
    const char* logLine;
  } cases[] = {
      {"/Morvane/", "--http1.1", "mvnsapi: UnexpectedEofException: the answer ended after"},
      {"/Morvane/", "--http1.0", "mvnsapi: UnexpectedEofException: the answer ended after"},
      {"/cgi-bin/", "--http1.1", "zdb-get.exe: UnexpectedEofException: the answer ended after"},
      {"/cgi-bin/", "--http1.0", "zdb-get.exe: UnexpectedEofException: the answer ended after"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.frontEnd) + " " + c.protocol);
    const std::size_t logBefore = apache.errorLog().size();
    CookieJar jar;
    ASSERT_EQ(login(jar).status, 302);
    const pid_t session = std::stoi(jar.get(kSessionCookie).value_or("0"));
    ASSERT_GT(session, 0);
    const std::string into = installation.location() + "download";
    std::filesystem::remove(into);
    const pid_t download =
        spawn({MORVANE_CURL, "-s", "-o", into, c.protocol, "--limit-rate", "4M", "--max-time", "60", "-H",
               "Cookie: " + jar.header(),
               url(std::string(c.frontEnd) +
                   "zdb-get.exe?WIT_oid=Gallery::Picture::big&WIT_ctype=application/octet-stream")},
              -1, -1);
    ASSERT_TRUE(waitUntil([&] { return sizeSoFar(into) > (1u << 20); }));
    ASSERT_EQ(kill(session, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(download, &status, 0), download);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 18);
    EXPECT_LT(static_cast<long>(sizeSoFar(into)), kBigMedia);
    EXPECT_TRUE(waitUntil([&] { return apache.errorLog().find(c.logLine, logBefore) != std::string::npos; }))
        << apache.errorLog().substr(logBefore);
  }
}

TEST_F(ApacheTest, ManySessionsAtOnceThroughTheEventMpm) {
  serve();
  constexpr int kSessions = 24;
  constexpr int kRounds = 6;
  std::vector<CookieJar> jars(kSessions);
  for (CookieJar& jar : jars) ASSERT_EQ(login(jar).status, 302);

  const std::string logo = readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/logo.png");
  std::atomic<int> good{0};
  std::vector<std::string> failures(kSessions);
  std::vector<std::thread> visitors;
  for (int s = 0; s < kSessions; ++s) {
    visitors.emplace_back([&, s] {
      for (int round = 0; round < kRounds; ++round) {
        HttpResponse page = httpRequest(url(kMenu), jars[s].header());
        HttpResponse picture = httpRequest(url(kLogo), jars[s].header());
        if (page.status != 200 || page.body.find("<b id=\"username\">demo</b>") == std::string::npos ||
            picture.body != logo) {
          failures[s] = "session " + std::to_string(s) + ", round " + std::to_string(round) + ": " +
                        std::to_string(page.status) + " " + page.body.substr(0, 200);
          return;
        }
        good += 2;
      }
    });
  }
  for (std::thread& visitor : visitors) visitor.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  EXPECT_EQ(good, kSessions * kRounds * 2);
  for (CookieJar& jar : jars) EXPECT_EQ(get(jar, "/Morvane/zdb-logout.exe").status, 302);
}

}  // namespace
