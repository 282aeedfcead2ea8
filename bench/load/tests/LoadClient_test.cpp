// The load client against a web server that answers every request alike: only a whole answer with status
// 200 and the expected text in its body counts as done, so that a run whose server fails shows failures
// instead of figures.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "testing/ProgramRun.h"
#include "testing/TestConnection.h"
#include "testing/TestPorts.h"

namespace {

// Answers every connection with one text, then closes it.
class CannedServer {
 public:
  explicit CannedServer(std::string answer) : answer_(std::move(answer)), port_(unusedPort()) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    // Each connection is closed from this side first, which can leave it in TIME_WAIT; without
    // this option a bind to the same port could fail meanwhile.
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0) {
      throw std::runtime_error("cannot listen on port " + std::to_string(port_));
    }
    // Started last, when the socket already listens and all members are set: serve() uses them at
    // once, and a client that connects before the first accept4 waits in the backlog.
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: the flag is set before shutdown wakes the blocked accept4, so that the loop
  // sees it and ends, and the descriptor is closed only after the join, when the thread can no
  // longer use its number.
  ~CannedServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stopping_) {
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The request is taken in before the answer goes out, since closing a socket with unread
      // input can reset the connection and cost the client the answer.
      TimedReader(fd).readUntil("\r\n\r\n");
      sendAll(fd, answer_);
      // The client reads until the connection ends, so this close is what completes an answer,
      // with or without a Content-Length.
      close(fd);
    }
  }

  const std::string answer_;
  const int port_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The figure name=value of the client's line.
long figure(const std::string& line, const std::string& name) {
  std::size_t at = line.find(name + "=");
  // stol stops at the space after the number, so "requests=6 failed=0" gives 6 for requests; a
  // missing figure gives -1, which no expected count equals.
  return at == std::string::npos ? -1 : std::stol(line.substr(at + name.size() + 1));
}

struct AnswerCase {
  const char* what;
  const char* answer;
  bool counts;
};

// The body <p>Logged in</p> is 16 bytes long, so a Content-Length of 16 fits and one of 400 does
// not. In "HTTP/1.0 2000" the character after "200" is another 0, where the client accepts only a
// space or a carriage return.
const AnswerCase kAnswers[] = {
    {"a page", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>Logged in</p>", true},
    {"a page of HTTP/1.1 with its length", "HTTP/1.1 200 OK\r\nContent-Length: 16\r\n\r\n<p>Logged in</p>",
     true},
    {"a status line without a reason", "HTTP/1.0 200\r\n\r\n<p>Logged in</p>", true},
    {"not found", "HTTP/1.0 404 Not Found\r\n\r\n<p>Logged in</p>", false},
    {"a server error", "HTTP/1.0 500 Internal Server Error\r\n\r\n<p>Logged in</p>", false},
    {"a status that only starts with 200", "HTTP/1.0 2000 OK\r\n\r\n<p>Logged in</p>", false},
    {"an error page with status 200", "HTTP/1.0 200 OK\r\n\r\n<p>Session ended</p>", false},
    {"the text in a header only", "HTTP/1.0 200 OK\r\nX-Note: Logged in\r\n\r\n<p>Session ended</p>", false},
    {"a body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 400\r\n\r\n<p>Logged in</p>", false},
    {"a head without its end", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n<p>Logged in</p>", false},
    {"no answer at all", "", false},
    {"not HTTP", "200 Logged in\r\n\r\nLogged in", false},
};

TEST(LoadClientTest, CountsOnlyWholePagesWithTheExpectedTextAsDone) {
  for (const AnswerCase& c : kAnswers) {
    SCOPED_TRACE(c.what);
    CannedServer server(c.answer);
    ProgramRun run;
    // Both connections draw from one shared counter, so they make 6 requests together, however
    // these are split between them.
    run.command = {MORVANE_BUILD_DIR "/bench/load/mv-load-client",
                   "--port",
                   std::to_string(server.port()),
                   "--path",
                   "/page",
                   "--expect",
                   "Logged in",
                   "--connections",
                   "2",
                   "--requests",
                   "6",
                   "--seconds",
                   "20"};
    ProgramResult result = runProgram(run);
    // The client exits with 0 even when requests fail; only the figures tell the cases apart.
    ASSERT_EQ(result.status, 0) << result.err;
    // Failed requests are counted here too, so the number is 6 in every case.
    EXPECT_EQ(figure(result.out, "requests"), 6) << result.out;
    EXPECT_EQ(figure(result.out, "failed"), c.counts ? 0 : 6) << result.out;
    // The first failure is shown, so that a failed run says why.
    EXPECT_EQ(result.err.find("first failed answer") != std::string::npos, !c.counts) << result.err;
  }
}

TEST(LoadClientTest, RefusesARunWithoutAnExpectedText) {
  ProgramRun run;
  // Port and path are valid, so parsing gets as far as the check of the expected text and exits
  // there, before any connection is made.
  run.command = {MORVANE_BUILD_DIR "/bench/load/mv-load-client", "--port", "8080", "--path", "/page"};
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("--expect"), std::string::npos) << result.err;
}

}  // namespace
