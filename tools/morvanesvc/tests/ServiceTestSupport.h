// What the service wrapper's tests stand on: the notification socket of a service manager, bound by the test
// (systemd is not this machine's init), and the wrapper as a real process whose standard output and error go
// to a file, in an installation of the dispatcher tests (the build's dispatcher and connection server).
#ifndef MORVANE_TOOLS_MORVANESVC_TESTS_SERVICETESTSUPPORT_H_
#define MORVANE_TOOLS_MORVANESVC_TESTS_SERVICETESTSUPPORT_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "dispatcher/tests/DispatcherTestSupport.h"

// One notification as the manager receives it: the sender's process id (from the socket's credentials) and
// its text.
struct Notification {
  pid_t sender = 0;
  std::string text;
};

// A datagram socket at path that takes notifications the way systemd's does, with the sender's credentials.
class NotificationSocket {
 public:
  explicit NotificationSocket(std::string path);
  ~NotificationSocket();
  NotificationSocket(const NotificationSocket&) = delete;
  NotificationSocket& operator=(const NotificationSocket&) = delete;

  const std::string& path() const { return path_; }
  // The next notification, or none within the peers' patience.
  std::optional<Notification> next();
  // Whether one more arrives within a short while.
  bool quietFor(int milliseconds);

 private:
  std::string path_;
  int fd_;
};

// The build's morvanesvc, with NOTIFY_SOCKET set to notifySocket (unset when empty) and the output file as
// its standard output and error. A wrapper still running at the end is killed with what it started.
class WrapperProcess {
 public:
  WrapperProcess(const DispatcherInstallation& installation, const std::string& notifySocket);
  ~WrapperProcess();
  WrapperProcess(const WrapperProcess&) = delete;
  WrapperProcess& operator=(const WrapperProcess&) = delete;

  pid_t pid() const { return pid_; }
  // The dispatcher once the wrapper has started it and it has made its termination event; -1 when that
  // does not happen within the patience.
  pid_t runningDispatcher();
  // The exit status, 128 + the signal for a signal, -1 when it did not end within the patience.
  int wait();
  // What it (and the dispatcher, which shares them) wrote on standard output and standard error.
  std::string output() const;

 private:
  std::string outputPath_;
  pid_t pid_ = -1;
};

// The event log's lines of the given type ("Error", "Information"), each as "event id\ttext".
std::vector<std::string> eventsOfType(const std::string& eventLog, const std::string& type);

#endif  // MORVANE_TOOLS_MORVANESVC_TESTS_SERVICETESTSUPPORT_H_
