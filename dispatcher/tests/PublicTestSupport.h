// Helpers of the public-session tests: a front end's or a connection server's line connection to the
// dispatcher's public service, the pool's log read without its dates, and waiting for what should happen
// within a time limit.
#ifndef MORVANE_DISPATCHER_TESTS_PUBLICTESTSUPPORT_H_
#define MORVANE_DISPATCHER_TESTS_PUBLICTESTSUPPORT_H_

#include <sys/types.h>

#include <string>

#include "testing/TestConnection.h"
#include "testing/TestPatience.h"

namespace publictest {

// How often text occurs in content.
int countOf(const std::string& content, const std::string& text);
// The log file at path with the date that starts an access line ("21 Dec 2026 08:22:02: ") taken out.
std::string logWithoutDates(const std::string& path);
// Waits until the log at path (without dates) holds text at least count times.
bool waitForLog(const std::string& path, const std::string& text, int count = 1);

// A TCP connection to 127.0.0.1:port that sends text and reads lines with a time limit.
class LineClient {
 public:
  explicit LineClient(int port);
  ~LineClient();
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const std::string& text) { sendAll(fd_, text); }
  // The next line with its line end, or what came before the connection ended or the time limit passed.
  std::string readLine() { return reader_.readUntil("\n"); }
  // Everything up to the end of the connection (or the time limit).
  std::string readToEnd() { return reader_.readToEnd(); }
  // Whether a line or the end of the connection can be read at once, without waiting.
  bool hasInput() { return reader_.hasAtOnce("\n"); }
  void close();

 private:
  int fd_ = -1;
  TimedReader reader_;
};

// Sends one report line (with "\r\n", as a connection server sends it) on a connection of its own.
void sendReport(int port, const std::string& line);

// A child process of the test that only waits, so that its id names a living process; killed at the end.
class LivingProcess {
 public:
  LivingProcess();
  ~LivingProcess();
  LivingProcess(const LivingProcess&) = delete;
  LivingProcess& operator=(const LivingProcess&) = delete;
  pid_t pid() const { return pid_; }
  void end();

 private:
  pid_t pid_;
};

// The id of a process that has just ended.
pid_t endedProcessId();

}  // namespace publictest

#endif  // MORVANE_DISPATCHER_TESTS_PUBLICTESTSUPPORT_H_
