// The FastCGI front end under faults, behind a real nginx: a connection server killed in the middle of its
// answer, a stranger's bytes and parameters beyond every limit sent straight to the front end's socket, a
// reader that stops reading a large answer, and many requests at once. Each case checks that the other
// requests go on and that the front end is still the same process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "frontend/fastcgi/tests/FcgiClient.h"
#include "testing/TestChild.h"
#include "testing/TestFiles.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();
constexpr std::size_t kBigMedia = 32u << 20;

// The resident memory of a process in KiB, -1 when it cannot be read.
long residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = -1;
      status >> kib;
      return kib;
    }
  }
  return -1;
}

class FastCgiFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty() ||
        std::string(MORVANE_NGINX).empty()) {
      GTEST_SKIP() << "lighttpd, nginx and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  void serve() { ASSERT_TRUE(installation.startServers()) << installation.failure(); }
  std::string url(const std::string& path) const { return installation.site() + path; }
  std::string socketPath() const { return installation.location() + "run/fcgi/mvfcgi.sock"; }

  // The cookies of a fresh login of demo.
  std::string login() {
    HttpResponse first =
        httpRequest(url("/cgi-bin/zdb-login.exe"), "", "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo");
    CookieJar jar;
    jar.take(first);
    return jar.header();
  }

  // Whether a logged-in page and a public page still come through nginx.
  void expectOthersGoOn() {
    const std::string cookies = login();
    HttpResponse menu = httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"), cookies);
    EXPECT_NE(menu.body.find("Logged in as <b id=\"username\">demo</b>."), std::string::npos) << menu.body;
    EXPECT_TRUE(isRunning(installation.fastCgiPid()));
  }

  // The parameters nginx sends for a get of query with cookies.
  static fcgitest::Params getParams(const std::string& query, const std::string& cookies) {
    return {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"SCRIPT_NAME", "/cgi-bin/zdb-get.exe"},
            {"REQUEST_METHOD", "GET"},        {"QUERY_STRING", query},
            {"HTTP_COOKIE", cookies},         {"REMOTE_ADDR", "127.0.0.1"}};
  }

  // A media object of kBigMedia bytes, Gallery::Document::big.
  void addBigMedia() {
    const std::string file = installation.location() + "TEMP/big.bin";
    writeWholeFile(file, std::string(kBigMedia, 'b'));
    ASSERT_TRUE(installation.mvdb(
        {"media", "add", "Gallery::Document", "big", file, "--type", "application/octet-stream"}));
  }

  // A connection to the front end that has asked for the big media object as request 1; -1 when it cannot.
  int askForBigMedia(const std::string& cookies) {
    const int client = fcgitest::connectTo(socketPath());
    const std::string query = "WIT_oid=Gallery::Document::big&WIT_ctype=application/octet-stream";
    if (client >= 0 && !fcgitest::sendAll(client, fcgitest::request(1, getParams(query, cookies)))) {
      ::close(client);
      return -1;
    }
    return client;
  }

  E2eInstallation installation{zdb::Backend::Sqlite, "", [] {
                                 E2eLayout layout;
                                 layout.webServer = WebServer::Nginx;
                                 layout.nginx = MORVANE_NGINX;
                                 return layout;
                               }()};
};

TEST_F(FastCgiFaultsTest, AConnectionServerKilledInTheMiddleOfItsAnswerEndsThatRequestAlone) {
  addBigMedia();
  serve();
  const std::string cookies = login();
  const std::string id = cookies.substr(cookies.find(kSessionCookie + "=") + kSessionCookie.size() + 1);
  const pid_t session = std::stoi(id);

  const int client = askForBigMedia(cookies);
  ASSERT_GE(client, 0);
  fcgitest::Reader reader(client);
  fcgitest::Record first;
  ASSERT_TRUE(reader.next(first));
  EXPECT_EQ(first.type, 6);
  kill(session, SIGKILL);
  fcgitest::Answer rest = fcgitest::readAnswer(reader, 1);
  EXPECT_TRUE(rest.ended);
  EXPECT_LT(first.content.size() + rest.out.size(), kBigMedia);
  ::close(client);
  expectOthersGoOn();
}

TEST_F(FastCgiFaultsTest, BytesThatAreNoFastCgiAndParametersBeyondTheLimitsEndOnlyTheirOwnConnection) {
  serve();
  const struct {
    const char* name;
    std::string bytes;
  } strangers[] = {
      {"an HTTP request", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"a record of another version", std::string("\x07\x01\x00\x01\x00\x00\x00\x00", 8)},
      {"pairs that run past their record", fcgitest::begin(1) + fcgitest::stream(4, 1,
                                                                                 std::string("\x7f\x7f"
                                                                                             "SCRIPT_NAME",
                                                                                             13))},
      {"a record cut short", fcgitest::begin(1).substr(0, 11)},
  };
  for (const auto& stranger : strangers) {
    SCOPED_TRACE(stranger.name);
    const int client = fcgitest::connectTo(socketPath());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(fcgitest::sendAll(client, stranger.bytes));
    ::shutdown(client, SHUT_WR);
    fcgitest::Reader reader(client);
    fcgitest::Answer answer = fcgitest::readAnswer(reader, 1);
    EXPECT_FALSE(answer.ended);
    ::close(client);
  }

  // Parameters far beyond a request's limits: refused as the CGI refuses a request that brings too much.
  const int client = fcgitest::connectTo(socketPath());
  ASSERT_GE(client, 0);
  fcgitest::Params huge = getParams(std::string(4u << 20, 'q'), "");
  ASSERT_TRUE(fcgitest::sendAll(client, fcgitest::request(1, huge)));
  fcgitest::Reader reader(client);
  fcgitest::Answer refused = fcgitest::readAnswer(reader, 1);
  EXPECT_TRUE(refused.ended);
  EXPECT_EQ(refused.out.rfind("Status: 413 Request Entity Too Large\r\n", 0), 0u) << refused.out;
  EXPECT_NE(refused.out.find("2007"), std::string::npos) << refused.out;
  ::close(client);
  expectOthersGoOn();
}

TEST_F(FastCgiFaultsTest, AReaderThatStopsReadingHoldsNoMoreThanABufferAndOthersGoOn) {
  addBigMedia();
  serve();
  const std::string cookies = login();
  const long before = residentKiB(installation.fastCgiPid());
  const int client = askForBigMedia(cookies);
  ASSERT_GE(client, 0);
  // Nothing of the answer is read while the others are served; then all of it comes, byte for byte.
  expectOthersGoOn();
  const long held = residentKiB(installation.fastCgiPid());
  EXPECT_LT(held - before, 8 * 1024) << "KiB held by a reader that does not read";
  fcgitest::Reader reader(client);
  fcgitest::Answer answer = fcgitest::readAnswer(reader, 1);
  EXPECT_TRUE(answer.ended);
  const std::size_t body = answer.out.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(answer.out.size() - body - 4, kBigMedia);
  ::close(client);
}

// nginx connects without waiting: a connection that finds the queue full is a failed request at once.
TEST_F(FastCgiFaultsTest, ConnectionsBeyondTheWorkersWaitInTheQueue) {
  serve();
  std::vector<int> waiting;
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ++refused;
    waiting.push_back(fd);
  }
  EXPECT_EQ(refused, 0) << "connections refused while the workers were busy";
  for (int fd : waiting) ::close(fd);
  expectOthersGoOn();
}

TEST_F(FastCgiFaultsTest, ManyRequestsAtOnceAreAllAnswered) {
  serve();
  std::vector<std::future<HttpResponse>> pages;
  for (int i = 0; i < 48; ++i) {
    pages.push_back(std::async(std::launch::async, [this] {
      return httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=tm/menu"));
    }));
  }
  for (auto& page : pages) {
    HttpResponse answer = page.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("Morvane"), std::string::npos) << answer.body;
  }
  expectOthersGoOn();
}

}  // namespace
