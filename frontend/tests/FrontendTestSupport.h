// Helpers of the front-end tests: an installation of the test's own with the CGI program under its four
// names, runs of that program as a CGI process, stand-ins for the servers that answer by a script and record
// every byte the program sends them, and the protocol texts the servers use.
#ifndef MORVANE_FRONTEND_TESTS_FRONTENDTESTSUPPORT_H_
#define MORVANE_FRONTEND_TESTS_FRONTENDTESTSUPPORT_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/Installation.h"
#include "testing/ProgramRun.h"
#include "testing/ProtocolTexts.h"
#include "testing/TestFiles.h"
#include "testing/TestPorts.h"

class ServerFifo;
class ServerSocket;
class Stream;

// An installation of the test's own (testing/Installation.h), named as the product's location: P/cgi-bin
// holds the four program names as links to the program of the build tree, P/lib/services the ports of the
// two services.
class FrontendInstallation : public Installation {
 public:
  FrontendInstallation();

  std::string program(const std::string& name) const { return location() + "cgi-bin/" + name; }
  std::string tempFile(const std::string& name) const { return location() + "TEMP/" + name; }
  // Names the ports of "morvane" and "morvanep" in P/lib/services.
  void setServices(int dispatcherPort, int publicSessionPort) const;
  // Where the dispatcher's two services for the front ends listen: P/run/morvaned.sock, P/run/morvanep.sock.
  std::string dispatcherSocket() const { return location() + "run/morvaned.sock"; }
  std::string publicSessionSocket() const { return location() + "run/morvanep.sock"; }
  // The variables every run gets: the registry, the event log and the sanitizers' options.
  std::vector<std::string> baseEnvironment() const;
  // Runs the program of that name as a web server runs a CGI program: with exactly the base environment and
  // variables ("NAME=value" each); how gives the input and the rest of the run.
  ProgramResult runCgi(const std::string& name, const std::vector<std::string>& variables,
                       ProgramRun how = {}) const;
};

// A stand-in for one server connection: a TCP listener at a free port of this machine, a listener at one of
// the dispatcher's sockets, or the named pipe of a session. It accepts one client, sends its greeting, and
// answers every line by the first rule whose command the line starts with ("430 You cannot use this command
// at this time." when none does). A bare "SVAR name" or "UVAR name" is answered with the value prompt and its
// value block is read before the rule's reply goes out. Everything the client sends is recorded.
class ScriptedPeer {
 public:
  static std::unique_ptr<ScriptedPeer> tcp();
  // Listens at the Unix socket path, as the account of the test; gives the path up once its client came.
  static std::unique_ptr<ScriptedPeer> local(const std::string& path);
  static std::unique_ptr<ScriptedPeer> dispatcher(const FrontendInstallation& installation) {
    return local(installation.dispatcherSocket());
  }
  static std::unique_ptr<ScriptedPeer> pipe(int sessionId);
  ~ScriptedPeer();

  int port() const { return port_; }
  // The IPv4 address a TCP peer listens on, as numbers and dots.
  std::string address() const;
  ScriptedPeer& greet(const std::string& text);
  ScriptedPeer& on(const std::string& command, const std::string& reply, bool thenClose = false);
  // Closes the connection right after the greeting, without reading anything.
  ScriptedPeer& hangUpAfterGreeting();
  // Starts serving in a thread of its own.
  void start();
  // Waits until the client has gone and returns what it sent; empty when no client came.
  std::string received();
  // Whether the client closed the connection itself (rather than the peer ending it by a rule).
  bool clientClosed();

 private:
  ScriptedPeer() = default;
  void serve(Stream& client);
  void accept();
  // Ends the serving thread, waking an accept that no client has reached.
  void stop();

  struct Rule {
    std::string command;
    std::string reply;
    bool thenClose;
  };
  std::unique_ptr<ServerSocket> listener_;
  std::unique_ptr<ServerFifo> fifo_;
  int local_ = -1;
  std::string localPath_;
  int port_ = 0;
  std::string greeting_;
  bool hangUp_ = false;
  std::vector<Rule> rules_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> accepted_{false};
  std::mutex lock_;
  std::string received_;
  bool clientClosed_ = false;
};

// The dispatcher's public-session service at its socket, serving: it answers "REQUESTSESSION" with answer
// and closes.
std::unique_ptr<ScriptedPeer> publicSessionService(const FrontendInstallation& installation,
                                                   const std::string& answer);

// The machine's host name, which the front end connects to and names in its failures.
std::string hostName();
// The computer name of the test installation, which the session cookies carry.
std::string cookieHost();
// The front end's error page of code with its message, with "<date>" where the Last-Modified date stands.
std::string expectedErrorPage(int code, const std::string& message);
// The lines that expire the session cookie and its key cookie.
std::string expiredCookies();

#endif  // MORVANE_FRONTEND_TESTS_FRONTENDTESTSUPPORT_H_
