// Helpers of the dispatcher tests: an installation of the test's own with the real morvaned and mvconnd of
// the build tree, a morvaned process watched through its standard output and standard error, and TCP clients
// that read with a time limit.
#ifndef MORVANE_DISPATCHER_TESTS_DISPATCHERTESTSUPPORT_H_
#define MORVANE_DISPATCHER_TESTS_DISPATCHERTESTSUPPORT_H_

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/Installation.h"
#include "testing/ProtocolTexts.h"
#include "testing/TestChild.h"
#include "testing/TestConnection.h"
#include "testing/TestFiles.h"
#include "testing/TestPorts.h"

// An installation of the test's own (testing/Installation.h), named as the product's location: P/sbin holds
// links to the build's morvaned and mvconnd, P/lib the message catalogue and a services file that gives
// "morvane" and "morvanep" free ports.
class DispatcherInstallation : public Installation {
 public:
  DispatcherInstallation();

  int port() const { return port_; }
  int publicPort() const { return publicPort_; }

  // Writes P/lib/server.env.
  void writeServerEnvironment(const std::string& content) const;

 private:
  int port_;
  int publicPort_;
};

// Waits until pid is gone (or has become a zombie); false when it is still running after the time limit.
bool waitUntilGone(pid_t pid);

// A front end's connection to the dispatcher's port at 127.0.0.1, or from a given local source address.
class Client {
 public:
  explicit Client(int port, const char* sourceAddress = nullptr);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  TimedReader& reader() { return reader_; }
  void close();

 private:
  int fd_;
  TimedReader reader_;
};

// The build's morvaned, started in the current installation from P/sbin with its standard output and
// standard error on pipes. A dispatcher still running at the end is killed together with its children.
class DispatcherProcess {
 public:
  explicit DispatcherProcess(const DispatcherInstallation& installation);
  ~DispatcherProcess();
  DispatcherProcess(const DispatcherProcess&) = delete;
  DispatcherProcess& operator=(const DispatcherProcess&) = delete;

  pid_t pid() const { return pid_; }
  // What came on standard output up to "Start Morvane server\n", and what came on standard error until the
  // dispatcher closed it (or ended).
  std::string startLine();
  std::string standardError();
  // The exit status, 128 + the signal for a signal, -1 when it did not end within the time limit.
  int wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  TimedReader outReader_{-1};
  TimedReader errReader_{-1};
  std::optional<std::string> errors_;
};

// The refusal as the dispatcher writes it, with "<date>" where the Last-Modified date stands.
extern const std::string kRefusal;

#endif  // MORVANE_DISPATCHER_TESTS_DISPATCHERTESTSUPPORT_H_
