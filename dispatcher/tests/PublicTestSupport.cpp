// Helpers of the public-session tests.
#include "dispatcher/tests/PublicTestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "testing/TestFiles.h"

namespace publictest {

// Gives tests the means to watch a log, talk to a port on loopback and obtain ids of living or
// ended processes. Waiting for log text chains the helpers: the condition reads the file afresh,
// strips the dates and counts what is left.
int countOf(const std::string& content, const std::string& text) {
  int count = 0;
  for (std::size_t at = content.find(text); at != std::string::npos;
       at = content.find(text, at + text.size()))
    ++count;
  return count;
}

std::string logWithoutDates(const std::string& path) {
  static const std::regex date("(^|\n)[0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}: ");
  return std::regex_replace(readWholeFile(path), date, "$1");
}

bool waitForLog(const std::string& path, const std::string& text, int count) {
  return waitUntil([&] { return countOf(logWithoutDates(path), text) >= count; });
}

LineClient::LineClient(int port) : fd_(connectToLoopback(port)), reader_(fd_) {}

LineClient::~LineClient() { close(); }

void LineClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // The old descriptor number may be handed out again, so the reader must let go of it too.
  reader_ = TimedReader(-1);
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
  // Also covers a failed fork, since kill(-1) would signal every process the test may reach.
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
