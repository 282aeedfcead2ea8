// A stranger who takes the dispatcher's place while it is down: on its TCP port, and on its socket in P/run.
// The front end must not hand the stranger a password; the visitor sees the page of a dispatcher that cannot
// be reached.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "tests/attack/AttackFixture.h"

namespace {

// How long a squatter listens for the front end; a login through the web server takes well under it.
constexpr std::chrono::seconds kSquatting(3);

enum SquatOutcome { NoPassword = 0, HeardPassword = 1, TookSocketPath = 2, CannotListen = 97 };

int tcpListener(const std::string& address, int port) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener, 8) != 0)
    return -1;
  return listener;
}

// A listener at path, after taking away what lies there; -1 when the folder does not let the caller.
int unixListener(const std::string& path) {
  unlink(path.c_str());
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::strncpy(local.sun_path, path.c_str(), sizeof local.sun_path - 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(listener, 8) != 0) {
    close(listener);
    return -1;
  }
  chmod(path.c_str(), 0666);
  return listener;
}

// Plays the dispatcher on listeners: greets every client as a connection server does and agrees to every
// line, until a "USER" line comes or the squatting time is over. Tells ready when it listens.
int squat(const std::vector<int>& listeners, int ready) {
  signal(SIGPIPE, SIG_IGN);
  if (write(ready, "r", 1) != 1) return CannotListen;
  const auto end = std::chrono::steady_clock::now() + kSquatting;
  std::vector<pollfd> waits;
  for (int listener : listeners) waits.push_back({listener, POLLIN, 0});
  std::vector<std::string> pending(listeners.size());
  while (std::chrono::steady_clock::now() < end) {
    if (poll(waits.data(), waits.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < waits.size(); ++i) {
      if (waits[i].revents == 0) continue;
      if (i < listeners.size()) {
        int client = accept(waits[i].fd, nullptr, nullptr);
        if (client < 0) continue;
        const char greeting[] = "220 Morvane ready\r\n";
        if (write(client, greeting, sizeof greeting - 1) < 0) continue;
        waits.push_back({client, POLLIN, 0});
        pending.emplace_back();
        continue;
      }
      char block[512];
      const ssize_t got = read(waits[i].fd, block, sizeof block);
      if (got <= 0) {
        waits[i].fd = -1;
        continue;
      }
      pending[i].append(block, static_cast<std::size_t>(got));
      for (std::size_t line; (line = pending[i].find('\n')) != std::string::npos;
           pending[i].erase(0, line + 1)) {
        if (pending[i].rfind("USER", 0) == 0) return HeardPassword;
        const char agreed[] = "200 OK\r\n";
        if (write(waits[i].fd, agreed, sizeof agreed - 1) < 0) break;
      }
    }
  }
  return NoPassword;
}

class TransportTest : public AttackFixture {
 protected:
  // Kills the dispatcher and lets the stranger squat its login port (and, with ownSocket, put a listener of
  // its own at its socket path); logs in through the web server meanwhile. The squatter's outcome.
  int loginWhileAStrangerSquats(bool ownSocket) {
    const auto [address, port] = publishedListener("morvane");
    EXPECT_GT(port, 0);
    killDispatcher();
    const std::string socketPath = P() + "run/morvaned.sock";
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    std::unique_ptr<TestChild> squatter = asStranger([&, address = address, port = port] {
      close(ready[0]);
      std::vector<int> listeners;
      const int local = unixListener(socketPath);
      if (!ownSocket && local >= 0) return int(TookSocketPath);
      if (local >= 0) listeners.push_back(local);
      const int tcp = tcpListener(address, port);
      if (tcp < 0) return int(CannotListen);
      listeners.push_back(tcp);
      return squat(listeners, ready[1]);
    });
    close(ready[1]);
    char byte = 0;
    pollfd wait{ready[0], POLLIN, 0};
    if (poll(&wait, 1, 10000) == 1 && read(ready[0], &byte, 1) == 1) {
      const HttpResponse answer = login();
      EXPECT_EQ(answer.body, unreachablePage());
      EXPECT_EQ(answer.header("Set-Cookie"), std::nullopt);
    }
    close(ready[0]);
    return squatter->wait();
  }
};

TEST_F(TransportTest, AStrangerOnTheLoginPortOfADispatcherThatIsDownGetsNoPassword) {
  serve();
  // P/run is the servers' account's: the stranger can neither take the socket's path nor put one beside it.
  EXPECT_EQ(loginWhileAStrangerSquats(false), NoPassword);
}

TEST_F(TransportTest, AStrangersListenerAtTheSocketPathIsNotTakenForTheDispatcher) {
  serve();
  // A folder that an administrator opened to everybody lets the stranger replace the socket; its peer's
  // account gives it away.
  ASSERT_EQ(chmod((P() + "run").c_str(), 0777), 0);
  EXPECT_EQ(loginWhileAStrangerSquats(true), NoPassword);
}

}  // namespace
