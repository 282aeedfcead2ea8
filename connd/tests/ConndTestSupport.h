// Helpers of the connection-server tests: an installation of the test's own, a real mvconnd process reached
// over a socket pair, a front end's connection to a session's named pipe, the dispatcher's report listener,
// a recording database session, and the expected texts of the protocol.
#ifndef MORVANE_CONND_TESTS_CONNDTESTSUPPORT_H_
#define MORVANE_CONND_TESTS_CONNDTESTSUPPORT_H_

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connd/DataBaseManager.h"
#include "lib/String.h"
#include "testing/Installation.h"
#include "testing/ProtocolTexts.h"
#include "testing/TestConnection.h"
#include "testing/TestFiles.h"
#include "testing/TestPorts.h"

class Context;
class FifoStream;
class Status;

// An installation of the test's own (testing/Installation.h), named as the product's location, laid out
// with the message catalogue in P/lib and the folders log, TEMP and run.
class TestInstallation : public Installation {
 public:
  TestInstallation();
  ~TestInstallation();

  // Names port as the service "morvanep" in P/lib/services.
  void setReportPort(int port) const;
  // Stores values as the environment name of kind (Config's kind numbers), directly in the registry.
  static void storeEnvironment(int kind, const char* name,
                               const std::vector<std::pair<std::string, std::string>>& values);
};

// Reading a peer's replies with a time limit, so that a test that fails does not hang.
class PeerReader : public TimedReader {
 public:
  using TimedReader::TimedReader;
  // One reply: lines up to the one whose code is followed by a blank (the last line of a reply).
  std::string readReply();
};

// The real mvconnd of the build tree, started in the test's installation with one end of a socket pair as
// its standard input and output. It is killed at the end unless it has ended.
class ConndProcess {
 public:
  ConndProcess();
  ~ConndProcess();
  ConndProcess(const ConndProcess&) = delete;
  ConndProcess& operator=(const ConndProcess&) = delete;

  pid_t pid() const { return pid_; }
  void send(const std::string& text);
  // Ends the server's input, as a front end that goes away does.
  void closeInput();
  std::string readReply() { return reader_->readReply(); }
  std::string readToEnd() { return reader_->readToEnd(); }
  // The exit status, 128 + the signal for a signal, -1 when it did not end in time (it is killed then).
  int wait();

 private:
  pid_t pid_ = -1;
  int socket_ = -1;
  std::unique_ptr<PeerReader> reader_;
};

// A front end's connection to a named pipe.
class PipeClient {
 public:
  explicit PipeClient(const std::string& pipeName);
  ~PipeClient();
  void send(const std::string& text);
  std::string readReply() { return reader_->readReply(); }
  std::string readToEnd() { return reader_->readToEnd(); }
  void close();

 private:
  std::unique_ptr<FifoStream> stream_;
  std::unique_ptr<PeerReader> reader_;
};

// The dispatcher's public-session service as the reports see it: a TCP listener on every address of this
// machine at a port the system chose, which keeps each connection open for the reports that follow on it.
class ReportListener {
 public:
  ReportListener();
  ~ReportListener();
  int port() const { return port_; }
  // The next report line, with its line end, on any connection; nothing when none came in time.
  std::optional<std::string> nextReport();
  // Whether a report, or a connection, is waiting now.
  bool hasPending();
  // How many connections have come so far.
  int connectionsAccepted() const { return accepted_; }

 private:
  struct Connection {
    int fd;
    TimedReader reader;
  };
  void acceptWaiting();

  int listener_ = -1;
  int port_ = 0;
  int accepted_ = 0;
  std::vector<std::unique_ptr<Connection>> connections_;
};

// A database session that records what it is asked to do.
class RecordingManager : public DataBaseManager {
 public:
  explicit RecordingManager(std::vector<std::string>* calls) : calls_(calls) {}
  void start() override { calls_->push_back("start"); }
  void end() override { calls_->push_back("end"); }
  void printTemplate(const String*, const String*) override { calls_->push_back("printTemplate"); }
  void printMedia(const String*, const String*) override { calls_->push_back("printMedia"); }
  void defineUserVariable(PropertyList<List<String>>*) override { calls_->push_back("defineUserVariable"); }
  void undefineUserVariable() override { calls_->push_back("undefineUserVariable"); }
  void readError() override {}
  const String* errorMessage() override { return nullptr; }
  int execute(const char* statement) override {
    calls_->push_back(statement);
    return 0;
  }
  const String* userid() override { return &userid_; }
  int interrupt() override { return 0; }

 private:
  std::vector<std::string>* calls_;
  String userid_{"alice"};
};

// Runs dialogue states on a context in a thread of its own, as the state loop does, until a state ends the
// dialogue or "DONE" hands the request over to its processing.
class DialogueRun {
 public:
  DialogueRun(Context* context, std::unique_ptr<Status> first);
  // When the dialogue still runs (a failed test), it is ended through the pipe with "EXIT".
  ~DialogueRun();
  // Waits for the end; the class names of the states that ran, in order.
  const std::vector<std::string>& finish();
  // The state handed over to, or null when the dialogue ended.
  Status* handedOver() const { return handedOver_.get(); }

 private:
  Context* context_;
  std::vector<std::string> states_;
  std::unique_ptr<Status> handedOver_;
  std::thread thread_;
  std::atomic<bool> done_{false};
};

// The name of this session's pipe for process id pid.
std::string pipeNameOf(int pid);

// The error document as sent, with "<date>" where the Last-Modified date stands.
std::string expectedErrorPage(const std::string& heading);

#endif  // MORVANE_CONND_TESTS_CONNDTESTSUPPORT_H_
