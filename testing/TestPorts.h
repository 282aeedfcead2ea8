// Ports for the servers that tests start. They are drawn at random from below the system's ephemeral range:
// outgoing connections take their local ports from that range, so a port that bind(0) once found free could
// be taken by some other test's client connection before the server that was meant to have it got there.
// Tests run in parallel, so each port drawn is also claimed with a lock on a file of its own, which the test
// process holds until it ends: no two tests are handed one port, and the claim dies with its process.
#ifndef MORVANE_TESTING_TESTPORTS_H_
#define MORVANE_TESTING_TESTPORTS_H_

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

namespace test_ports_detail {

inline bool claim(int port) {
  const char* folder = "/tmp/morvane-test-ports";
  mkdir(folder, 01777);
  std::string path = std::string(folder) + "/" + std::to_string(port);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  return true;  // the descriptor stays open: the claim lasts as long as the process
}

inline bool bindable(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return free;
}

}  // namespace test_ports_detail

inline int unusedPort() {
  static std::mutex lock;
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::lock_guard<std::mutex> guard(lock);

  int ephemeralStart = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> ephemeralStart;
  const int highest = ephemeralStart > 2048 ? ephemeralStart - 1 : 65535;
  const int lowest = highest > 13024 ? highest - 12000 : 1025;
  std::uniform_int_distribution<int> range(lowest, highest);
  for (int attempt = 0; attempt < 2000; ++attempt) {
    const int port = range(random);
    if (test_ports_detail::claim(port) && test_ports_detail::bindable(port)) return port;
  }
  throw std::runtime_error("no free port");
}

#endif  // MORVANE_TESTING_TESTPORTS_H_
