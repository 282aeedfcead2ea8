// The web-facing system under attack and under crashes, as a stranger on the network and a failing machine
// meet it: lighttpd running as its own account with the CGI front end, the dispatcher and the connection
// servers of an installation of the test's own, driven with curl. Each case names the harm it keeps out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestFiles.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();
constexpr long kBigMedia = 64L << 20;
const char kPlainText[] = "text/plain";

std::string errorPage(int code, const std::string& message) {
  return "<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error (CGI)</h1>\r\n"
         "<h2>" +
         std::to_string(code) + " : " + message + "</h2></body></html>\r\n";
}

// The real user id of a running process, -1 when it cannot be read.
long userOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "Uid:") {
      long uid = -1;
      status >> uid;
      return uid;
    }
  }
  return -1;
}

// The size of a file that is being written, 0 while it is not there.
std::uintmax_t sizeSoFar(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

bool waitFor(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// A download by curl in the background, slowed down so that it is still running when the test strikes.
class SlowDownload {
 public:
  SlowDownload(const std::string& url, const std::string& cookies, const std::string& into) {
    pid_ = spawn({MORVANE_CURL, "-s", "-o", into, "--http1.1", "--limit-rate", "2M", "--max-time", "60", "-H",
                  "Cookie: " + cookies, url},
                 -1, -1);
  }
  ~SlowDownload() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // curl's exit code; 18 is its "partial file": the answer ended before the length it announced.
  int exitCode() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

// A small file system of its own mounted on a folder for as long as the object lives, so that the folder
// fills up as a real disk does (ENOSPC); mounting needs root.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& folder, const std::string& options) : folder_(folder) {
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string folder_;
  bool mounted_ = false;
};

class AttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  void serve() { ASSERT_TRUE(installation.startServers()) << installation.failure(); }
  std::string url(const std::string& path) const { return installation.site() + path; }
  std::string P() const { return installation.location(); }

  HttpResponse login(CookieJar& jar, const std::string& environment = "demo",
                     const std::vector<std::string>& headers = {}) {
    HttpResponse answer = httpRequest(url("/cgi-bin/zdb-login.exe"), jar.header(),
                                      "WIT_env=" + environment + "&WIT_userid=demo&WIT_passwd=demo", headers);
    jar.take(answer);
    return answer;
  }

  // A media object of 64 MiB in the gallery, as Gallery::Picture::big.
  void addBigMedia() {
    const std::string file = P() + "big.bin";
    {
      std::ofstream out(file, std::ios::binary);
      std::string block(1 << 20, 'm');
      for (long written = 0; written < kBigMedia; written += static_cast<long>(block.size())) out << block;
    }
    ASSERT_TRUE(installation.mvdb(
        {"media", "add", "Gallery::Picture", "big", file, "--type", "application/octet-stream"}));
    std::filesystem::remove(file);
  }
  std::string bigMediaUrl() const {
    return url("/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::big&WIT_ctype=application/octet-stream");
  }

  std::string frontEndLog() const { return readWholeFile(P() + "log/web/cgi-stderr.log"); }

  E2eInstallation installation;
};

TEST_F(AttackTest, TheWebServerAndItsProgramsRunAsTheirOwnAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can hand the web server to an account of its own";
  serve();
  const passwd* account = getpwnam("www-data");
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(userOf(installation.webServerPid()), static_cast<long>(account->pw_uid));
  // What it needs: the pipes in run/ and TEMP; it may pass through log/ to its own logs and no further.
  struct stat status;
  ASSERT_EQ(stat((P() + "TEMP").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 03770u);
  EXPECT_EQ(status.st_gid, account->pw_gid);
  ASSERT_EQ(stat((P() + "log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0710u);
  // The demo's login works through that account: the pipe of the session is reachable.
  CookieJar jar;
  EXPECT_EQ(login(jar).status, 302);
  HttpResponse menu = httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), jar.header());
  EXPECT_EQ(menu.status, 200);
  EXPECT_NE(menu.body.find("Gallery"), std::string::npos) << menu.body;
}

// A connection server that dies part way through a media answer must not leave the browser with a shorter
// file that looks complete: the answer announced its length, the download breaks, and the front end says so
// in the web server's error log.
TEST_F(AttackTest, AConnectionServerKilledMidStreamGivesABrokenDownload) {
  addBigMedia();
  serve();
  CookieJar jar;
  ASSERT_EQ(login(jar).status, 302);
  const int session = std::stoi(*jar.get(kSessionCookie));

  const std::string into = P() + "download";
  SlowDownload download(bigMediaUrl(), jar.header(), into);
  ASSERT_TRUE(waitFor([&] { return sizeSoFar(into) > (1u << 20); }));
  ASSERT_EQ(kill(session, SIGKILL), 0);

  EXPECT_EQ(download.exitCode(), 18);
  EXPECT_LT(static_cast<long>(std::filesystem::file_size(into)), kBigMedia);
  ASSERT_TRUE(waitFor([&] {
    return frontEndLog().find("zdb-get.exe: UnexpectedEofException") != std::string::npos;
  })) << frontEndLog();
  EXPECT_NE(frontEndLog().find("bytes it announced"), std::string::npos) << frontEndLog();
}

// A media answer that comes whole carries its length, and the browser gets all of it.
TEST_F(AttackTest, AWholeMediaAnswerCarriesItsLength) {
  serve();
  CookieJar jar;
  ASSERT_EQ(login(jar).status, 302);
  HttpResponse notes = httpRequest(
      url("/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Document::notes&WIT_ctype=text/plain"), jar.header());
  EXPECT_EQ(notes.status, 200);
  ASSERT_TRUE(notes.header("Content-Length"));
  EXPECT_EQ(*notes.header("Content-Length"), std::to_string(notes.body.size()));
  EXPECT_EQ(notes.body, readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/notes.txt"));
}

// A front end killed in the middle of a request takes only that request with it: the browser's download
// breaks, and the session goes on serving its owner.
TEST_F(AttackTest, AFrontEndKilledMidRequestLeavesTheSessionServing) {
  addBigMedia();
  serve();
  CookieJar jar;
  ASSERT_EQ(login(jar).status, 302);
  const int session = std::stoi(*jar.get(kSessionCookie));

  const std::string into = P() + "download";
  SlowDownload download(bigMediaUrl(), jar.header(), into);
  std::vector<pid_t> frontEnds;
  ASSERT_TRUE(waitFor([&] {
    frontEnds = processIdsOf(P() + "cgi-bin/zdb-login.exe");
    return !frontEnds.empty() && sizeSoFar(into) > (1u << 20);
  }));
  ASSERT_EQ(frontEnds.size(), 1u);
  ASSERT_EQ(kill(frontEnds[0], SIGKILL), 0);

  EXPECT_NE(download.exitCode(), 0);
  EXPECT_LT(static_cast<long>(std::filesystem::file_size(into)), kBigMedia);
  EXPECT_EQ(kill(session, 0), 0);
  HttpResponse menu = httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), jar.header());
  EXPECT_EQ(menu.status, 200);
  EXPECT_NE(menu.body.find("Gallery"), std::string::npos) << menu.body;
  EXPECT_EQ(std::stoi(*jar.get(kSessionCookie)), session);
}

// The Host header is the request's own word: a login must not redirect the browser to whatever host it names.
TEST_F(AttackTest, TheHostHeaderCannotRedirectALoginElsewhere) {
  serve();
  const struct {
    const char* host;
    bool onSite;
  } cases[] = {
      {"evil.example", false},
      {"evil.example:80", false},
      {"127.0.0.1", true},
  };
  for (const auto& c : cases) {
    CookieJar jar;
    HttpResponse answer = login(jar, "demo", {std::string("Host: ") + c.host});
    EXPECT_EQ(answer.status, 302) << c.host;
    std::optional<std::string> location = answer.header("Location");
    ASSERT_TRUE(location) << c.host;
    EXPECT_EQ(location->find("evil"), std::string::npos) << *location;
    if (c.onSite) {
      EXPECT_EQ(location->rfind(std::string("http://") + c.host + "/", 0), 0u) << *location;
    } else {
      EXPECT_EQ(location->rfind("/", 0), 0u) << *location;
    }
  }
}

// Anybody may write a file with the io program and send a link to it: what comes back is never a page of the
// site that could run script in a visitor's session, and it names no folder of the installation.
TEST_F(AttackTest, AnIoAnswerRunsNoScriptAndShowsNoPath) {
  serve();
  const char* requests[] = {
      "/cgi-bin/zdb-io.exe?WIT_do=w&WIT_fn=%3Csvg+onload%3Dalert(document.cookie)%3E&WIT_content=x",
      "/cgi-bin/zdb-io.exe?WIT_do=w&WIT_fn=page.html&WIT_content=%3Cscript%3Ealert(1)%3C%2Fscript%3E",
      "/cgi-bin/zdb-io.exe?WIT_do=c&WIT_fn=page.html",
  };
  for (const char* request : requests) {
    HttpResponse answer = httpRequest(url(request));
    EXPECT_EQ(answer.status, 200) << request;
    ASSERT_TRUE(answer.header("Content-Type")) << request;
    EXPECT_EQ(answer.header("Content-Type")->rfind(kPlainText, 0), 0u) << *answer.header("Content-Type");
    EXPECT_EQ(answer.header("X-Content-Type-Options").value_or(""), "nosniff") << request;
    EXPECT_EQ(answer.body.find(P()), std::string::npos) << answer.body;
  }
}

// A link planted in TEMP (by any account that may write there) neither serves a file from elsewhere over
// the web nor carries a write to one.
TEST_F(AttackTest, LinksPlantedInTempAreNeverFollowed) {
  serve();
  const std::string secret = P() + "secret";
  writeWholeFile(secret, "secret");
  ASSERT_EQ(symlink(secret.c_str(), (P() + "TEMP/peek").c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), (P() + "TEMP/morvane-homepage.4242").c_str()), 0);

  for (const char* request :
       {"/cgi-bin/zdb-io.exe?WIT_do=c&WIT_fn=peek", "/cgi-bin/zdb-io.exe?WIT_do=c&WIT_sc=4242"}) {
    HttpResponse answer = httpRequest(url(request));
    EXPECT_EQ(answer.body, errorPage(2005, "Timeout occured.")) << request;
  }
  httpRequest(url("/cgi-bin/zdb-io.exe?WIT_do=w&WIT_fn=peek&WIT_content=overwritten"));
  EXPECT_EQ(readWholeFile(secret), "secret");
}

// One request cannot hold a CPU for minutes: what it may bring is limited, and more is refused at once
// with the status that says so, before anything is decoded or sent to a server.
TEST_F(AttackTest, ARequestThatBringsTooMuchIsRefused) {
  serve();
  std::string manyVariables;
  for (int i = 0; i < 1001; ++i) manyVariables += "q=1&";
  const struct {
    const char* name;
    std::string form;
  } cases[] = {
      {"8 MiB of form", "WIT_template=tm/menu&q=" + std::string(8 << 20, 'a')},
      {"8 MiB of escapes", "q=" +
                               [] {
                                 std::string escapes;
                                 for (int i = 0; i < (1 << 20); ++i) escapes += "%41";
                                 return escapes;
                               }()},
      {"1001 variables", manyVariables},
  };
  for (const auto& c : cases) {
    const std::string body = P() + "body";
    writeWholeFile(body, c.form);
    std::string answer;
    const std::string statusFile = P() + "status";
    pid_t curl = spawn({MORVANE_CURL, "-s", "-o", P() + "answer", "-w", "%{http_code}", "--http1.1",
                        "--max-time", "60", "--data-binary", "@" + body, url("/cgi-bin/zdb-get.exe")},
                       -1, ::open(statusFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_GT(curl, 0);
    waitpid(curl, nullptr, 0);
    EXPECT_EQ(readWholeFile(statusFile), "413") << c.name;
    EXPECT_EQ(readWholeFile(P() + "answer"), errorPage(2007, "Syntax error.")) << c.name;
  }
  // A form within the limits is served as before.
  HttpResponse visit =
      httpRequest(url("/cgi-bin/zdb-get.exe"), "", "WIT_template=tm/menu&q=" + std::string(1000, 'a'));
  EXPECT_NE(visit.status, 413);
}

// A full disk must not give a browser an empty first page that looks fine: the copy of a home page that
// cannot be written whole is the login's error.
TEST_F(AttackTest, AHomePageCopyThatDoesNotFitFailsTheLogin) {
  std::string page = "<html><body>";
  page += std::string(2 << 20, 'w');
  page += "</body></html>";
  writeWholeFile(P() + "demo/welcome.html", page);

  // TEMP holds 256 KiB and no more, as a disk that is nearly full.
  const passwd* account = getpwnam("www-data");
  const std::string options =
      "size=256k,mode=3770,gid=" + std::to_string(account != nullptr ? account->pw_gid : 0);
  SmallFileSystem temp(P() + "TEMP", options);
  if (!temp.mounted()) GTEST_SKIP() << "a small file system cannot be mounted here (this needs root)";
  serve();

  CookieJar jar;
  HttpResponse answer = login(jar, "demofile");
  EXPECT_NE(answer.body.find("3015"), std::string::npos)
      << answer.status << " " << frontEndLog() << readWholeFile(P() + "log/web/lighttpd-error.log");
  EXPECT_FALSE(answer.header("Location")) << *answer.header("Location");
  EXPECT_EQ(jar.get(kSessionCookie).value_or("0").find_first_not_of("0"), std::string::npos);
}

}  // namespace
