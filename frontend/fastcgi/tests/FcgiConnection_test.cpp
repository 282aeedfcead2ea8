// A web server's connection to the front end, over a real socket pair, with a handler of the test's own:
// a request's parameters, body and answer, connections kept for the next request, management records, what
// no FastCGI peer sends, aborted and failing requests, and the workers' bound.
#include "frontend/fastcgi/FcgiConnection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "frontend/fastcgi/FcgiServer.h"
#include "frontend/fastcgi/tests/FcgiClient.h"
#include "lib/platform/LocalSocket.h"
#include "testing/TestFiles.h"

namespace {

using fcgitest::Answer;
using fcgitest::Reader;

// A handler that answers what the request brought: its SCRIPT_NAME, its body and a QUERY_STRING of "big"
// with a megabyte.
int echo(FcgiRequest& request) {
  std::string answer = "script=";
  answer += request.variable("SCRIPT_NAME") != nullptr ? request.variable("SCRIPT_NAME") : "(none)";
  answer += " body=";
  const char* query = request.variable("QUERY_STRING");
  const bool reads = query == nullptr || std::string(query) != "noread";
  char block[7];
  for (long got; reads && (got = request.readInput(block, sizeof block)) > 0;)
    answer.append(block, static_cast<std::size_t>(got));
  if (request.tooLarge()) answer = "too large";
  request.writeOutput(answer.data(), answer.size());
  if (query != nullptr && std::string(query) == "big") {
    const std::string megabyte(1 << 20, 'm');
    request.writeOutput(megabyte.data(), megabyte.size());
  }
  if (query != nullptr && std::string(query) == "fail") throw std::runtime_error("the handler failed");
  if (query != nullptr && std::string(query) == "log") request.writeLog("a line\n", 7);
  return query != nullptr && std::string(query) == "seven" ? 7 : 0;
}

// The front end on one end of a socket pair, serving it on a thread of its own.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    client_ = pair[0];
    reader_ = Reader(client_);
    server_ = std::thread([front = pair[1], this] { FcgiConnection(front, handler_, 4).serve(); });
  }
  void TearDown() override {
    ::shutdown(client_, SHUT_RDWR);
    server_.join();
    ::close(client_);
  }
  void send(const std::string& data) { ASSERT_TRUE(fcgitest::sendAll(client_, data)); }

  FcgiConnection::Handler handler_ = echo;
  int client_ = -1;
  std::thread server_;
  Reader reader_{-1};
};

TEST_F(ConnectionTest, ARequestGetsItsParametersAndBodyAndIsAnsweredWhole) {
  // The parameters in two records, the body in two.
  const std::string params =
      fcgitest::pairs({{"SCRIPT_NAME", "/cgi-bin/zdb-get.exe"}, {"QUERY_STRING", "big"}});
  send(fcgitest::begin(1) + fcgitest::record(fcgi::kParams, 1, params.substr(0, 5)) +
       fcgitest::record(fcgi::kParams, 1, params.substr(5), 3) + fcgitest::record(fcgi::kParams, 1, "") +
       fcgitest::record(fcgi::kStdin, 1, "a=b&") + fcgitest::record(fcgi::kStdin, 1, "c=d") +
       fcgitest::record(fcgi::kStdin, 1, ""));
  Answer answer = fcgitest::readAnswer(reader_, 1);
  ASSERT_TRUE(answer.ended);
  EXPECT_EQ(answer.protocolStatus, fcgi::kRequestComplete);
  EXPECT_EQ(answer.appStatus, 0u);
  EXPECT_TRUE(answer.outEnded);
  EXPECT_EQ(answer.out, "script=/cgi-bin/zdb-get.exe body=a=b&c=d" + std::string(1 << 20, 'm'));
  EXPECT_LE(answer.largestRecord, fcgi::kMaxContentLength);
  EXPECT_TRUE(answer.others.empty());
  // Without FCGI_KEEP_CONN the front end closes the connection after the answer.
  EXPECT_TRUE(reader_.ends());
}

TEST_F(ConnectionTest, AKeptConnectionServesTheNextRequestAfterABodyTheFirstLeftUnread) {
  // The first request's handler reads none of its body.
  send(fcgitest::request(1, {{"SCRIPT_NAME", "one"}, {"QUERY_STRING", "noread"}}, std::string(200000, 'u'),
                         true));
  Answer first = fcgitest::readAnswer(reader_, 1);
  EXPECT_EQ(first.out, "script=one body=");
  send(fcgitest::request(1, {{"SCRIPT_NAME", "two"}, {"QUERY_STRING", "log"}}, "y", true));
  Answer second = fcgitest::readAnswer(reader_, 1);
  EXPECT_EQ(second.out, "script=two body=y");
  EXPECT_EQ(second.err, "a line\n");
  send(fcgitest::request(3, {{"SCRIPT_NAME", "status"}, {"QUERY_STRING", "seven"}}, "", true));
  EXPECT_EQ(fcgitest::readAnswer(reader_, 3).appStatus, 7u);
  send(fcgitest::request(2, {{"SCRIPT_NAME", "three"}}, "", false));
  Answer third = fcgitest::readAnswer(reader_, 2);
  EXPECT_EQ(third.out, "script=three body=");
  EXPECT_EQ(third.appStatus, 0u);
  EXPECT_TRUE(reader_.ends());
}

TEST_F(ConnectionTest, ManagementRecordsAndASecondRequestAtOnce) {
  send(fcgitest::record(fcgi::kGetValues, 0,
                        fcgitest::pairs({{"FCGI_MAX_CONNS", ""}, {"FCGI_MPXS_CONNS", ""}, {"OTHER", ""}})));
  fcgitest::Record values;
  ASSERT_TRUE(reader_.next(values));
  EXPECT_EQ(values.type, fcgi::kGetValuesResult);
  EXPECT_EQ(values.content, fcgitest::pairs({{"FCGI_MAX_CONNS", "4"}, {"FCGI_MPXS_CONNS", "0"}}));

  send(fcgitest::record(99, 0, ""));
  fcgitest::Record unknown;
  ASSERT_TRUE(reader_.next(unknown));
  EXPECT_EQ(unknown.type, fcgi::kUnknownType);
  EXPECT_EQ(unknown.content[0], 99);

  // Another role is refused; a second request while the first reads its body is told that one connection
  // takes one request, and the first goes on.
  send(fcgitest::begin(5, 2));
  Answer authorizer = fcgitest::readAnswer(reader_, 5);
  EXPECT_EQ(authorizer.protocolStatus, fcgi::kUnknownRole);
  send(fcgitest::begin(1) + fcgitest::stream(4, 1, fcgitest::pairs({{"SCRIPT_NAME", "first"}})) +
       fcgitest::record(fcgi::kStdin, 1, "part") + fcgitest::begin(2) + fcgitest::stream(5, 1, "rest"));
  Answer second = fcgitest::readAnswer(reader_, 2);
  EXPECT_EQ(second.protocolStatus, fcgi::kCannotMultiplex);
  Answer first = fcgitest::readAnswer(reader_, 1);
  EXPECT_EQ(first.out, "script=first body=partrest");
}

TEST_F(ConnectionTest, WhatNoPeerSendsEndsTheConnectionWithoutAnAnswer) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"another version", std::string("\x02\x01\x00\x01\x00\x08\x00\x00", 8) + std::string(8, '\0')},
      {"a BEGIN_REQUEST without its body", fcgitest::record(fcgi::kBeginRequest, 1, "ab")},
      {"parameters that end inside a pair", fcgitest::begin(1) + fcgitest::stream(fcgi::kParams, 1,
                                                                                  std::string("\x05\x05"
                                                                                              "abc",
                                                                                              5))},
      {"a body before the parameters' end", fcgitest::begin(1) + fcgitest::record(fcgi::kStdin, 1, "x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::thread front([fd = pair[1]] { FcgiConnection(fd, echo, 1).serve(); });
    ASSERT_TRUE(fcgitest::sendAll(pair[0], c.bytes));
    Reader reader(pair[0]);
    Answer answer = fcgitest::readAnswer(reader, 1);
    EXPECT_FALSE(answer.ended);
    EXPECT_EQ(answer.out, "");
    front.join();
    ::close(pair[0]);
  }
}

TEST_F(ConnectionTest, ParametersBeyondTheLimitAreDroppedAndTheRequestIsToldSo) {
  ScopedEnv limit("MORVANE_MAX_REQUEST_BYTES", "1000");
  const std::string huge(FcgiConnection::maxParamBytes() + 1, 'h');
  send(fcgitest::request(1, {{"SCRIPT_NAME", "x"}, {"QUERY_STRING", huge}}));
  Answer answer = fcgitest::readAnswer(reader_, 1);
  ASSERT_TRUE(answer.ended);
  EXPECT_EQ(answer.out, "too large");
}

TEST_F(ConnectionTest, AFailingHandlerEndsItsRequestOnlyAndAnAbortedOneIsStillEnded) {
  send(fcgitest::request(1, {{"SCRIPT_NAME", "x"}, {"QUERY_STRING", "fail"}}, "", true));
  Answer failed = fcgitest::readAnswer(reader_, 1);
  ASSERT_TRUE(failed.ended);
  EXPECT_EQ(failed.appStatus, 1u);
  EXPECT_EQ(failed.protocolStatus, fcgi::kRequestComplete);

  // The web server aborts a request while its body comes: the handler reads the end of it and its answer
  // is not sent, but the request ends.
  send(fcgitest::begin(2, 1, 1) + fcgitest::stream(4, 2, fcgitest::pairs({{"SCRIPT_NAME", "aborted"}})) +
       fcgitest::record(fcgi::kStdin, 2, "part") + fcgitest::record(fcgi::kAbortRequest, 2, ""));
  Answer aborted = fcgitest::readAnswer(reader_, 2);
  ASSERT_TRUE(aborted.ended);
  EXPECT_EQ(aborted.out, "");
  send(fcgitest::request(3, {{"SCRIPT_NAME", "after"}}));
  EXPECT_EQ(fcgitest::readAnswer(reader_, 3).out, "script=after body=");
}

// The workers: no more requests at once than there are workers, the others wait and are served after them.
TEST(FcgiServerTest, ServesAtMostItsWorkersAtOnceAndTheRestAfterThem) {
  TempDir folder;
  const std::string path = folder.path() + "/fcgi/socket";
  const int listener = LocalSocket::listen(path);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  bool release = false;
  FcgiServer server(listener, 2, [&](FcgiRequest& request) {
    std::unique_lock<std::mutex> lock(mutex);
    most = std::max(most, ++running);
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    --running;
    request.writeOutput("done", 4);
    return 0;
  });
  std::vector<int> clients;
  for (std::uint16_t id = 1; id <= 3; ++id) {
    int client = fcgitest::connectTo(path);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(fcgitest::sendAll(client, fcgitest::request(id, {{"SCRIPT_NAME", "x"}})));
    clients.push_back(client);
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return running == 2; }));
  }
  // The third waits while two are served.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(running, 2);
    release = true;
    changed.notify_all();
  }
  for (std::size_t i = 0; i < clients.size(); ++i) {
    Reader reader(clients[i]);
    EXPECT_EQ(fcgitest::readAnswer(reader, static_cast<std::uint16_t>(i + 1)).out, "done");
    ::close(clients[i]);
  }
  EXPECT_EQ(most, 2);
  server.stop();
  server.wait();
  ::close(listener);
}

}  // namespace
