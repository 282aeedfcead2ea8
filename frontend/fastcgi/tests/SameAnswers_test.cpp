// The FastCGI front end answers as the CGI program does, byte for byte: each case runs once as a CGI process
// and once through a running mvfcgi over its socket, each time against a fresh stand-in for the servers with
// the same script, and both the answers and what the servers were sent must be the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/fastcgi/tests/FcgiClient.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "testing/TestPatience.h"

namespace {

constexpr int kSession = 4243;
constexpr const char* kKey = "00ff11ee22dd33cc44bb55aa66997788";

std::string cookie() {
  return "HTTP_COOKIE=theme=dark; MV_SES_ID_" + cookieHost() + "=" + std::to_string(kSession) +
         "; MV_SES_KEY_" + cookieHost() + "=" + kKey;
}

std::string binaryPage() {
  std::string page = "Content-type: application/octet-stream\r\n\r\n";
  for (int i = 0; i < 70000; ++i) page.push_back(static_cast<char>(i % 256));
  return page;
}

// A media answer whose header lines announce size bytes of body, and the first sent of them (all by default:
// fewer is an answer cut off by a server that died mid-answer).
std::string mediaAnswer(std::size_t size, std::size_t sent) {
  std::string answer =
      "Content-type: application/octet-stream\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
  for (std::size_t i = 0; i < sent; ++i) answer.push_back(static_cast<char>((i * 7 + i / 251) % 256));
  return answer;
}

// The stand-in a case runs against, made afresh for each of the two runs; null for none.
using PeerMaker = std::function<std::unique_ptr<ScriptedPeer>(const FrontendInstallation&)>;

PeerMaker sessionServer(const std::string& page) {
  return [page](const FrontendInstallation&) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::pipe(kSession);
    server->greet(kSessionIdPrompt)
        .on("SESS", kInputCommand)
        .on("EXEC", kRequestVariables)
        .on("LGOT", kRequestVariables)
        .on("SVAR", kRequestVariables)
        .on("UVAR", kRequestVariables)
        .on("DONE", kGetReplies + page, true);
    server->start();
    return server;
  };
}

PeerMaker dispatcher(const std::string& page) {
  return [page](const FrontendInstallation& installation) {
    std::unique_ptr<ScriptedPeer> server = ScriptedPeer::tcp();
    server->greet(kGreeting)
        .on("LGIN", kUseridPrompt)
        .on("USER", kLoginVariables)
        .on("SVAR", kLoginVariables)
        .on("DONE", kLoginReplies + page, true);
    installation.setServices(server->port(), unusedPort());
    server->start();
    return server;
  };
}

struct Case {
  const char* name;
  const char* program;
  std::vector<std::string> variables;
  std::string body;
  PeerMaker peer;
  // The answer the browser must get whole, where the case names one.
  std::string whole = "";
};

class SameAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    socket_ = installation_.location() + "run/fcgi/mvfcgi.sock";
    std::vector<std::string> environment = installation_.baseEnvironment();
    front_ = fork();
    if (front_ == 0) {
      std::vector<char*> env;
      for (std::string& each : environment) env.push_back(each.data());
      env.push_back(nullptr);
      const std::string program = std::string(MORVANE_BUILD_DIR) + "/frontend/fastcgi/mvfcgi";
      execle(program.c_str(), program.c_str(), "--socket", socket_.c_str(), "--threads", "4",
             static_cast<char*>(nullptr), env.data());
      _exit(127);
    }
    ASSERT_TRUE(waitUntil([this] { return std::filesystem::exists(socket_); }));
  }
  void TearDown() override {
    kill(front_, SIGTERM);
    int status = 0;
    waitpid(front_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "mvfcgi ended with " << status;
    EXPECT_FALSE(std::filesystem::exists(socket_)) << "mvfcgi leaves its socket behind";
  }

  // The answer through mvfcgi, with the variables as parameters as a web server sends them.
  fcgitest::Answer throughFastCgi(const Case& c) {
    fcgitest::Params params{{"SCRIPT_NAME", std::string("/cgi-bin/") + c.program}};
    for (const std::string& variable : c.variables) {
      const std::size_t equals = variable.find('=');
      params.emplace_back(variable.substr(0, equals), variable.substr(equals + 1));
    }
    const int client = fcgitest::connectTo(socket_);
    EXPECT_GE(client, 0);
    EXPECT_TRUE(fcgitest::sendAll(client, fcgitest::request(1, params, c.body)));
    fcgitest::Reader reader(client);
    fcgitest::Answer answer = fcgitest::readAnswer(reader, 1);
    ::close(client);
    return answer;
  }

  FrontendInstallation installation_;
  std::string socket_;
  pid_t front_ = -1;
};

TEST_F(SameAnswersTest, EveryProgramAnswersTheSameThroughFastCgi) {
  const std::string form = "WIT_env=shop&WIT_userid=alice&WIT_passwd=s%20cret";
  const std::string firstPage =
      "Content-type: text/html\r\nStatus: 302 Moved Temporarily\r\nLocation: /x\r\n\r\n";
  const Case cases[] = {
      {"a page of every byte value",
       "zdb-get.exe",
       {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_template=tm%2Fmenu&q=a+b&q=%FC", cookie()},
       "",
       sessionServer(binaryPage())},
      {"a logout",
       "zdb-logout.exe",
       {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_html=/bye.html", cookie()},
       "",
       sessionServer("Content-type: text/html\r\n\r\nbye")},
      {"a posted login",
       "zdb-login.exe",
       {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(form.size()), "HTTP_HOST=www:81",
        "MORVANE_SITE_HOSTS=www", "REMOTE_ADDR=10.0.0.7"},
       form,
       dispatcher(firstPage)},
      {"a logout without a session", "zdb-logout.exe", {"REQUEST_METHOD=GET", "QUERY_STRING="}, "", nullptr},
      {"a session that has gone",
       "zdb-get.exe",
       {"REQUEST_METHOD=GET", "QUERY_STRING=", cookie()},
       "",
       nullptr},
      {"a query beyond the limit",
       "zdb-get.exe",
       {"REQUEST_METHOD=GET", "QUERY_STRING=" + std::string(200, 'x'), "MORVANE_MAX_REQUEST_BYTES=100"},
       "",
       nullptr},
      {"an io write",
       "zdb-io.exe",
       {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_do=w&WIT_fn=note&WIT_content=hi"},
       "",
       nullptr},
      {"an io read",
       "zdb-io.exe",
       {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_do=c&WIT_fn=note&WIT_sc=12"},
       "",
       nullptr},
      {"a dispatcher that does not answer",
       "zdb-login.exe",
       {"REQUEST_METHOD=POST", "CONTENT_LENGTH=" + std::to_string(form.size())},
       form,
       [dispatcherPort = unusedPort(), publicPort = unusedPort()](const FrontendInstallation& installation) {
         installation.setServices(dispatcherPort, publicPort);
         return std::unique_ptr<ScriptedPeer>();
       }},
  };
  // Media objects at the edges of a STDOUT record (65535 bytes) and of the relay's pieces, each moved from
  // the session's connection to the web server's, and one cut off in the middle of its answer.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  const std::vector<std::string> media = {"REQUEST_METHOD=GET", "QUERY_STRING=WIT_oid=A::b", cookie()};
  for (const std::size_t size : {0ul, 1ul, 65535ul, 65536ul, 3ul * 65535 + 1, (1ul << 20) + 7}) {
    all.push_back({"a media object", "zdb-get.exe", media, "", sessionServer(mediaAnswer(size, size)),
                   mediaAnswer(size, size)});
  }
  all.push_back(
      {"a media object cut off", "zdb-get.exe", media, "", sessionServer(mediaAnswer(300000, 200000))});
  for (const Case& c : all) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.whole.size()) + " bytes");
    std::unique_ptr<ScriptedPeer> peer = c.peer ? c.peer(installation_) : nullptr;
    ProgramRun how;
    how.input = c.body;
    ProgramResult cgi = installation_.runCgi(c.program, c.variables, how);
    const std::string cgiReceived = peer ? peer->received() : "";

    // The session's pipe is free again before the second stand-in takes it.
    peer.reset();
    peer = c.peer ? c.peer(installation_) : nullptr;
    fcgitest::Answer fastCgi = throughFastCgi(c);
    const std::string fastCgiReceived = peer ? peer->received() : "";

    ASSERT_TRUE(fastCgi.ended);
    EXPECT_FALSE(cgi.out.empty());
    EXPECT_TRUE(maskDate(fastCgi.out) == maskDate(cgi.out)) << "CGI:\n"
                                                            << cgi.out.substr(0, 600) << "\nFastCGI:\n"
                                                            << fastCgi.out.substr(0, 600);
    EXPECT_EQ(fastCgi.appStatus, static_cast<std::uint32_t>(cgi.status));
    EXPECT_EQ(fastCgi.err, cgi.err);
    EXPECT_EQ(fastCgiReceived, cgiReceived);
    EXPECT_LE(fastCgi.largestRecord, 65535u);
    if (!c.whole.empty()) {
      EXPECT_EQ(fastCgi.out.size(), c.whole.size()) << fastCgi.out.substr(0, 300);
      EXPECT_TRUE(fastCgi.out == c.whole);
      EXPECT_EQ(fastCgi.appStatus, 0u);
    }
  }
  // A name that is none of the four programs is not found.
  Case other{"another program", "zdb-other.exe", {"REQUEST_METHOD=GET"}, "", nullptr};
  EXPECT_EQ(throughFastCgi(other).out.rfind("Status: 404 Not Found\r\n", 0), 0u);
}

}  // namespace
