// A stranger who asks the public-session pool for sessions and never uses them, from connections it keeps
// open, and whose waiting requests it abandons. Visitors through the web server must still get their pages
// within seconds, and an abandoned request must leave the queue at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestPatience.h"
#include "tests/attack/AttackFixture.h"

namespace {

// A connection to the pool's TCP service that has asked for a session; -1 when it could not.
int requestSession(const std::string& address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
  const char request[] = "REQUESTSESSION\r\n";
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0 ||
      write(fd, request, sizeof request - 1) != static_cast<ssize_t>(sizeof request - 1)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the pool has answered on fd with a session ("USE"), waiting up to milliseconds.
bool handedASession(int fd, int milliseconds) {
  std::string answer;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (answer.find("USE") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 50) != 1) continue;
    char block[128];
    const ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) break;
    answer.append(block, static_cast<std::size_t>(got));
  }
  return answer.find("USE") != std::string::npos;
}

class PoolTest : public AttackFixture {
 protected:
  // A pool of sessions with the demo's public environment, and the server settings given.
  void servePool(int sessions, const std::string& settings = "") {
    installation.writeServerEnvironment(
        "maxconnection = 50\nnumberpublicsessions = " + std::to_string(sessions) + "\nserverlog = " + P() +
        "log/pool.log\nserverloglevel = 2\n" + settings);
    serve();
    ASSERT_TRUE(waitUntil([&] { return visitWithin(10).find("Visit the gallery") != std::string::npos; }));
  }

  // A visitor's page of the gallery, or what came before seconds passed.
  std::string visitWithin(int seconds) const {
    ProgramRun run;
    run.command = {MORVANE_CURL, "-s", "--max-time", std::to_string(seconds),
                   url("/cgi-bin/zdb-get.exe?WIT_template=tm/visit")};
    run.patience = std::chrono::seconds(seconds + 5);
    return runProgram(run).out;
  }

  // The count of waiting requests that the dispatcher's status gives, -1 when it gives none.
  int waiting() const {
    ProgramRun run;
    run.command = {P() + "sbin/mvstatus"};
    const std::string out = runProgram(run).out;
    const std::size_t at = out.find("queue: ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
  }
};

TEST_F(PoolTest, VisitorsGetTheirPagesWhileAStrangerHoldsRequestsOpen) {
  servePool(3);
  const auto [address, port] = publishedListener("morvanep");
  ASSERT_GT(port, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Ten requests at all times: one that is handed a session is closed by the pool, and the stranger asks
  // again at once, never using what it got.
  std::unique_ptr<TestChild> stranger = asStranger([&, address = address, port = port] {
    std::vector<int> held;
    for (int i = 0; i < 10; ++i) held.push_back(requestSession(address, port));
    if (write(ready[1], "r", 1) != 1) return 97;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      for (int& fd : held) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 0) != 1) continue;
        char block[128];
        if (read(fd, block, sizeof block) > 0) continue;
        close(fd);
        fd = requestSession(address, port);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  });
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int visit = 0; visit < 5; ++visit) {
    SCOPED_TRACE("visit " + std::to_string(visit));
    EXPECT_NE(visitWithin(10).find("Visit the gallery"), std::string::npos);
  }
  close(ready[0]);
  close(ready[1]);
}

TEST_F(PoolTest, ASessionHandedOutAndNeverUsedComesBackToThePool) {
  servePool(1);
  const auto [address, port] = publishedListener("morvanep");
  ASSERT_GT(port, 0);
  std::unique_ptr<TestChild> stranger = asStranger([address = address, port = port] {
    return handedASession(requestSession(address, port), 10000) ? 0 : 96;
  });
  ASSERT_EQ(stranger->wait(), 0);
  // The pool's only session is the stranger's now, which never uses it.
  EXPECT_NE(visitWithin(10).find("Visit the gallery"), std::string::npos);
  EXPECT_NE(readWholeFile(P() + "log/pool.log").find("has not reported since it was allocated"),
            std::string::npos);
}

TEST_F(PoolTest, ARequestWhoseConnectionClosedLeavesTheQueueAtOnce) {
  // Sessions handed out stay handed out for the whole test.
  servePool(2, "publichandoutwait = 600\n");
  const auto [address, port] = publishedListener("morvanep");
  ASSERT_GT(port, 0);
  int queued[2], leave[2];
  ASSERT_EQ(pipe(queued), 0);
  ASSERT_EQ(pipe(leave), 0);
  std::unique_ptr<TestChild> stranger = asStranger([&, address = address, port = port] {
    std::vector<int> holding;
    for (int i = 0; i < 2; ++i) {
      holding.push_back(requestSession(address, port));
      if (!handedASession(holding.back(), 10000)) return 96;
    }
    std::vector<int> waiting;
    for (int i = 0; i < 14; ++i) waiting.push_back(requestSession(address, port));
    char byte;
    if (write(queued[1], "q", 1) != 1 || read(leave[0], &byte, 1) != 1) return 97;
    for (int fd : waiting) close(fd);
    return read(leave[0], &byte, 1) == 1 ? 0 : 95;
  });
  char byte;
  ASSERT_EQ(read(queued[0], &byte, 1), 1);
  ASSERT_TRUE(waitUntil([&] { return waiting() == 14; })) << waiting();
  ASSERT_EQ(write(leave[1], "l", 1), 1);
  EXPECT_TRUE(waitUntil([&] { return waiting() == 0; }, std::chrono::seconds(2))) << waiting();
  ASSERT_EQ(write(leave[1], "l", 1), 1);
  EXPECT_EQ(stranger->wait(), 0);
  for (int fd : {queued[0], queued[1], leave[0], leave[1]}) close(fd);
}

}  // namespace
