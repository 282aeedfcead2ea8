// Helpers of the connection-server tests.
#include "connd/tests/ConndTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "connd/Context.h"
#include "connd/ErrorStates.h"
#include "connd/RequestDialogue.h"
#include "connd/Status.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FifoStream.h"
#include "lib/RegistryKey.h"
#include "lib/ServerFifo.h"
#include "lib/System.h"
#include "testing/TestChild.h"
#include "testing/TestPorts.h"

TestInstallation::TestInstallation() : Installation({"lib", "log", "TEMP", "run/pipe", "sbin"}) {
  RegistryKey(System::productKey()).setValue("LOCATION", location().c_str());
  RegistryKey(System::productKey()).setValue("COMPUTERNAME", computerName().c_str());
  std::filesystem::copy_file(std::string(MORVANE_BUILD_DIR) + "/lib/MVMessage.cat",
                             location() + "lib/MVMessage.cat");
  // This process may have read another installation's catalogue before.
  System::setMessageDll(nullptr);
  setReportPort(unusedPort());
}

// Lets go of this installation's catalogue, so that a later test in the same process does not go
// on using it.
TestInstallation::~TestInstallation() { System::setMessageDll(nullptr); }

void TestInstallation::setReportPort(int port) const {
  // Port 40123, for example, gives the name, a tab and "40123/tcp".
  writeServices("morvanep\t" + std::to_string(port) + "/tcp\n");
}

void TestInstallation::storeEnvironment(int kind, const char* name,
                                        const std::vector<std::pair<std::string, std::string>>& values) {
  RegistryKey key(Config::environmentPath(kind, name)->text());
  // Values are only added or replaced, never removed: storing twice under one name leaves the
  // union of both sets.
  for (const auto& [valueName, text] : values) key.setValue(valueName.c_str(), text.c_str());
}

std::string PeerReader::readReply() {
  std::size_t start = 0;
  for (;;) {
    // After a refill the search starts again at the beginning of the unfinished line, so a line
    // end split between two reads is still found.
    std::size_t end = buffer_.find("\r\n", start);
    if (end == std::string::npos) {
      if (!fill(kPeerPatienceMilliseconds)) break;
      continue;
    }
    // In "351-Please" the fourth character is a hyphen and reading goes on; in "351 If" it is a
    // blank and the reply is complete. A line of fewer than four characters never ends a reply.
    bool last = end - start >= 4 && buffer_[start + 3] == ' ';
    start = end + 2;
    if (last) {
      std::string reply = buffer_.substr(0, start);
      // Whatever arrived behind the reply stays in the buffer for the next call.
      buffer_.erase(0, start);
      return reply;
    }
  }
  // On a timeout or the end of the stream the unfinished text is handed out and the buffer
  // emptied, so a failing test shows what did arrive.
  std::string partial;
  partial.swap(buffer_);
  return partial;
}

ConndProcess::ConndProcess() {
  int ends[2];
  // Both ends close on exec. The copies dup2() makes do not, so the server keeps the connection
  // only as its descriptors 0 and 1 and holds no copy of the test's end, which would hide the end
  // of input from it.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw std::runtime_error("socketpair failed");
  // Built before the fork, so the child has no need to allocate memory for it.
  std::string program = std::string(MORVANE_BUILD_DIR) + "/connd/mvconnd";
  pid_ = fork();
  if (pid_ == 0) {
    dup2(ends[1], 0);
    dup2(ends[1], 1);
    int errors = open("/dev/null", O_WRONLY);
    // Names a file that collects the server's error output, which is otherwise thrown away; runs
    // append to it.
    if (const char* sink = std::getenv("MORVANE_TEST_STDERR"))
      errors = open(sink, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (errors >= 0) dup2(errors, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl() fails. _exit() skips the exit handlers and buffers copied from the
    // test process, which would otherwise run or be written twice.
    _exit(127);
  }
  ::close(ends[1]);
  if (pid_ < 0) {
    ::close(ends[0]);
    throw std::runtime_error("fork failed");
  }
  socket_ = ends[0];
  reader_ = std::make_unique<PeerReader>(socket_);
}

ConndProcess::~ConndProcess() {
  if (pid_ > 0) {
    // The wait after the kill collects the child, so that no zombie process is left behind.
    kill(pid_, SIGKILL);
    wait();
  }
  if (socket_ >= 0) ::close(socket_);
}

void ConndProcess::send(const std::string& text) { sendAll(socket_, text); }

// Closes the sending direction only; replies still on their way can be read afterwards.
void ConndProcess::closeInput() { shutdown(socket_, SHUT_WR); }

int ConndProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = waitWithin(pid_, std::chrono::milliseconds(kPeerPatienceMilliseconds));
  // Forgetting the id keeps the destructor from killing a process that may have been given the
  // same number since, and makes a second wait() return -1.
  pid_ = -1;
  return status;
}

PipeClient::PipeClient(const std::string& pipeName)
    : stream_(std::make_unique<FifoStream>(pipeName.c_str())),
      reader_(std::make_unique<PeerReader>(stream_->inputFd())) {}

PipeClient::~PipeClient() = default;

void PipeClient::send(const std::string& text) { stream_->write(text.c_str()); }

// The reader works on the stream's descriptor, so nothing may be read after this.
void PipeClient::close() { stream_.reset(); }

ReportListener::ReportListener() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  // The port in address is still 0, which lets the system choose a free one; getsockname() then
  // writes the chosen port back into address.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen");
  }
  port_ = ntohs(address.sin_port);
}

ReportListener::~ReportListener() {
  for (const std::unique_ptr<Connection>& connection : connections_) ::close(connection->fd);
  ::close(listener_);
}

void ReportListener::acceptWaiting() {
  pollfd waiting{listener_, POLLIN, 0};
  // With a timeout of 0 the poll only looks, so accept4() is called just when a connection is
  // waiting and does not block the test.
  while (poll(&waiting, 1, 0) > 0) {
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    ++accepted_;
    connections_.push_back(std::make_unique<Connection>(Connection{connection, TimedReader(connection)}));
  }
}

std::optional<std::string> ReportListener::nextReport() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerPatienceMilliseconds);
  for (;;) {
    acceptWaiting();
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& connection = *connections_[i];
      if (!connection.reader.hasAtOnce("\n")) continue;
      std::string line = connection.reader.readUntil("\n");
      if (!line.empty()) return line;
      ::close(connection.fd);
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      --i;
    }
    std::vector<pollfd> waits{pollfd{listener_, POLLIN, 0}};
    for (const std::unique_ptr<Connection>& connection : connections_)
      waits.push_back(pollfd{connection->fd, POLLIN, 0});
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(waits.data(), waits.size(), static_cast<int>(left.count())) <= 0)
      return std::nullopt;
  }
}

bool ReportListener::hasPending() {
  pollfd waiting{listener_, POLLIN, 0};
  // A connection not yet accepted counts as pending, even before it has sent a line.
  if (poll(&waiting, 1, 0) > 0) return true;
  for (const std::unique_ptr<Connection>& connection : connections_) {
    // The end of a connection is no report.
    if (connection->reader.hasAtOnce("\n") && !connection->reader.atEnd()) return true;
  }
  return false;
}

namespace {

// The states of the dialogue itself; any other state is where a request's processing begins.
bool isDialogueState(Status* state) {
  // A dynamic_cast also accepts derived classes, so a class named here covers the states built on
  // it.
  return dynamic_cast<WaitClientRequestStatus*>(state) || dynamic_cast<WaitSessionIdStatus*>(state) ||
         dynamic_cast<WaitExecOrLogoutStatus*>(state) || dynamic_cast<RequestVariableStatus*>(state) ||
         dynamic_cast<WaitGetMessageStatus*>(state) || dynamic_cast<ProceedGMSGStatus*>(state) ||
         dynamic_cast<ProceedEndStatus*>(state);
}

// Whether next follows the "DONE" of a request's variables: whatever the processing of the request begins
// with.
bool isHandOver(Status* state, Status* next) {
  // Needed besides isDialogueState() because processing may begin with a state that also occurs in
  // the dialogue: ProceedEndStatus after a variable state is a hand-over, while another variable
  // state or the wait for a new request is not.
  return dynamic_cast<RequestVariableStatus*>(state) != nullptr &&
         dynamic_cast<RequestVariableStatus*>(next) == nullptr &&
         dynamic_cast<WaitClientRequestStatus*>(next) == nullptr;
}

std::string classNameOf(Status* state) {
  // The first match wins, and a state not listed is recorded as "other".
  if (dynamic_cast<WaitClientRequestStatus*>(state)) return "WaitClientRequestStatus";
  if (dynamic_cast<WaitSessionIdStatus*>(state)) return "WaitSessionIdStatus";
  if (dynamic_cast<WaitExecOrLogoutStatus*>(state)) return "WaitExecOrLogoutStatus";
  if (dynamic_cast<WaitDoneStatus*>(state)) return "WaitDoneStatus";
  if (dynamic_cast<WaitDoneForLogoutStatus*>(state)) return "WaitDoneForLogoutStatus";
  if (dynamic_cast<WaitGetMessageStatus*>(state)) return "WaitGetMessageStatus";
  if (dynamic_cast<ProceedGMSGStatus*>(state)) return "ProceedGMSGStatus";
  if (dynamic_cast<ProceedEndStatus*>(state)) return "ProceedEndStatus";
  return "other";
}

}  // namespace

DialogueRun::DialogueRun(Context* context, std::unique_ptr<Status> first) : context_(context) {
  // Started in the body and not in the initialiser list, because done_ is declared after thread_
  // and must be initialised before the thread can set it.
  thread_ = std::thread([this, state = std::move(first)]() mutable {
    for (;;) {
      // Recorded before it runs, so a state that throws is still listed, followed by its
      // exception.
      states_.push_back(classNameOf(state.get()));
      std::unique_ptr<Status> next;
      try {
        next = state->run();
      } catch (const Exception& e) {
        states_.push_back(std::string("exception ") + e.name());
        // Closing both connections here gives a peer that is still reading an end instead of a
        // wait until its time limit.
        context_->deleteStream();
        context_->setServerFifo(nullptr);
        break;
      }
      if (!next) {
        // As the end of the process would, the end of the dialogue closes the client's connection (which the
        // pipe keeps a hold of until its next client).
        context_->deleteStream();
        context_->setServerFifo(nullptr);
        break;
      }
      if (!isDialogueState(next.get()) || isHandOver(state.get(), next.get())) {
        // The connections stay open on this path, as the request has yet to be processed.
        handedOver_ = std::move(next);
        break;
      }
      state = std::move(next);
    }
    done_ = true;
  });
}

DialogueRun::~DialogueRun() {
  // At most 50 rounds with a pause of 100 ms each, about 5 seconds besides the time spent reading.
  // An exception, such as when the pipe cannot be opened, only leads to the next round.
  for (int attempt = 0; !done_ && attempt < 50; ++attempt) {
    try {
      PipeClient client(pipeNameOf(context_->processId()));
      // A private session takes "EXIT" only from its owner, who names it first.
      const String* key = context_->sessionKey();
      std::string sess =
          "SESS " + std::to_string(context_->processId()) + (key ? " " + std::string(key->text()) : "");
      // Sent in one piece without waiting for replies, since the state the dialogue is stuck in is
      // unknown; the lines are meant to fit whichever it is.
      client.send("EXIT\r\n" + sess + "\r\nEXIT\r\nEXIT\r\nEXIT\r\n");
      client.readToEnd();
    } catch (const Exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A std::thread destroyed while still joinable ends the whole program, so the join stands even
  // when all rounds have failed.
  if (thread_.joinable()) thread_.join();
}

const std::vector<std::string>& DialogueRun::finish() {
  // The join is what makes states_ and handedOver_ readable here: the thread writes them without a
  // lock.
  if (thread_.joinable()) thread_.join();
  return states_;
}

std::string pipeNameOf(int pid) { return "\\\\.\\PIPE\\MORVANE\\" + std::to_string(pid); }

std::string expectedErrorPage(const std::string& heading) {
  // Text from a real run has to have its date masked before it is compared with this. The heading
  // is inserted as given, so it must already be in its HTML form.
  return "Content-type: text/html\r\n"
         "Cache-control: no-cache\r\nPragma: no-cache\r\nAge: 0\r\nExpires: Thu, 01 Dec 1994 16:00:00 GMT\r\n"
         "Last-Modified: <date>\r\n"
         "\r\n<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane "
         "error</h1>\r\n<h2>" +
         heading + "</h2></body></html>\r\n";
}
