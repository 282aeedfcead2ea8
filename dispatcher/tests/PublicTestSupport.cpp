// Helpers of the public-session tests.
#include "dispatcher/tests/PublicTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace publictest {

namespace {

constexpr int kPatienceMilliseconds = 20000;

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

bool waitUntil(const std::function<bool()>& condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int countOf(const std::string& content, const std::string& text) {
  int count = 0;
  for (std::size_t at = content.find(text); at != std::string::npos;
       at = content.find(text, at + text.size()))
    ++count;
  return count;
}

std::string logWithoutDates(const std::string& path) {
  static const std::regex date("(^|\n)[0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}: ");
  return std::regex_replace(readWhole(path), date, "$1");
}

bool waitForLog(const std::string& path, const std::string& text, int count) {
  return waitUntil([&] { return countOf(logWithoutDates(path), text) >= count; });
}

LineClient::LineClient(int port) : fd_(connectTo(port)) {}

LineClient::~LineClient() { close(); }

void LineClient::send(const std::string& text) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < text.size()) {
    ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

bool LineClient::fill(int milliseconds) {
  if (ended_ || fd_ < 0) return false;
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char chunk[4096];
  ssize_t n;
  do {
    n = ::read(fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    ended_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::string LineClient::readLine() {
  std::size_t end;
  while ((end = buffer_.find('\n')) == std::string::npos && fill(kPatienceMilliseconds)) {
  }
  std::size_t length = end == std::string::npos ? buffer_.size() : end + 1;
  std::string line = buffer_.substr(0, length);
  buffer_.erase(0, length);
  return line;
}

std::string LineClient::readToEnd() {
  while (fill(kPatienceMilliseconds)) {
  }
  std::string rest;
  rest.swap(buffer_);
  return rest;
}

bool LineClient::hasInput() {
  while (fill(0)) {
  }
  return buffer_.find('\n') != std::string::npos || ended_;
}

void LineClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void sendReport(int port, const std::string& line) {
  LineClient report(port);
  report.send(line + "\r\n");
}

LivingProcess::LivingProcess() : pid_(fork()) {
  if (pid_ == 0) {
    for (;;) pause();
  }
}

LivingProcess::~LivingProcess() { end(); }

void LivingProcess::end() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

pid_t endedProcessId() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace publictest
