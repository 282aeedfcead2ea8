// Helpers of the front-end tests.
#include "frontend/tests/FrontendTestSupport.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "lib/Exception.h"
#include "lib/FifoStream.h"
#include "lib/RegistryKey.h"
#include "lib/ServerFifo.h"
#include "lib/ServerSocket.h"
#include "lib/SocketStream.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"
#include "testing/TestPorts.h"

namespace {

// "SVAR name" or "UVAR name" without a value on the line: the value block follows the prompt.
bool announcesValueBlock(const std::string& line) {
  // The match covers the whole line, so a second word rules it out: "SVAR html\r\n" announces a
  // block, "SVAR html x\r\n" does not. The line may come with or without its line end.
  static const std::regex bare("^(SVAR|UVAR)[ \t]+[^ \t]+[ \t]*\r?\n?$");
  return std::regex_match(line, bare);
}

}  // namespace

FrontendInstallation::FrontendInstallation() : Installation({"cgi-bin", "lib", "log", "TEMP", "run/pipe"}) {
  RegistryKey(System::productKey()).setValue("LOCATION", location().c_str());
  RegistryKey(System::productKey()).setValue("COMPUTERNAME", computerName().c_str());
  const std::string built = std::string(MORVANE_BUILD_DIR) + "/frontend/zdb-login.exe";
  for (const char* name : {"zdb-login.exe", "zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    std::filesystem::create_symlink(built, program(name));
  }
  // A test that wants a listener of its own named in the services file calls setServices again.
  setServices(unusedPort(), unusedPort());
}

void FrontendInstallation::setServices(int dispatcherPort, int publicSessionPort) const {
  writeServices("morvane\t" + std::to_string(dispatcherPort) + "/tcp\nmorvanep\t" +
                std::to_string(publicSessionPort) + "/tcp\n");
}

std::vector<std::string> FrontendInstallation::baseEnvironment() const {
  std::vector<std::string> environment = {"MORVANE_REGISTRY=" + registry(), "MORVANE_EVENTLOG=" + eventLog()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    // The program gets only the environment built here, so the sanitizers' options must be handed
    // on by name. One that is not set is left out rather than passed as empty.
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

ProgramResult FrontendInstallation::runCgi(const std::string& name, const std::vector<std::string>& variables,
                                           ProgramRun how) const {
  // Whatever command and environment the caller put in how are replaced; its other settings are
  // kept.
  how.command = {program(name)};
  how.environment = baseEnvironment();
  how.environment->insert(how.environment->end(), variables.begin(), variables.end());
  return runProgram(how);
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::tcp() {
  std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
  // Port 0 lets the system choose a free port, so the number has to be read back from the
  // listener.
  peer->listener_ = std::make_unique<ServerSocket>(0);
  peer->port_ = peer->listener_->port();
  return peer;
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::local(const std::string& path) {
  std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
  // Listening begins here and not in start(), so a client may connect before the serving thread
  // runs.
  peer->local_ = LocalSocket::listenForEveryone(path);
  peer->localPath_ = path;
  return peer;
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::pipe(int sessionId) {
  std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
  // Session 4343 gives the name \\.\PIPE\MORVANE\4343.
  peer->fifo_ = std::make_unique<ServerFifo>(("\\\\.\\PIPE\\MORVANE\\" + std::to_string(sessionId)).c_str());
  return peer;
}

ScriptedPeer::~ScriptedPeer() {
  // The thread uses the listeners and must have ended before they go.
  stop();
  // Once a client was accepted, local_ is -1 and the path may already belong to another peer, so
  // neither is touched here.
  if (local_ >= 0) {
    Socket::close(local_);
    LocalSocket::remove(localPath_);
  }
}

std::string ScriptedPeer::address() const {
  char numeric[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &listener_->address(), numeric, sizeof numeric);
  return numeric;
}

void ScriptedPeer::stop() {
  // Set before the waking connection is made, so that accept() takes that connection for the end
  // and not for a client.
  stopping_ = true;
  // After the first join this is false, which lets received(), clientClosed() and the destructor
  // each call stop().
  if (thread_.joinable()) {
    if (listener_ && !accepted_) {
      // The accept waits without a limit; a connection of our own ends it.
      try {
        SocketStream wake(System::hostName()->text(), port_);
      } catch (const Exception&) {
      }
    }
    // A pipe peer needs no such connection, because its loop in accept() looks at stopping_
    // between tries.
    if (!localPath_.empty() && !accepted_) {
      const int wake = LocalSocket::connect(localPath_);
      if (wake >= 0) Socket::close(wake);
    }
    thread_.join();
  }
}

ScriptedPeer& ScriptedPeer::greet(const std::string& text) {
  greeting_ = text;
  return *this;
}

ScriptedPeer& ScriptedPeer::on(const std::string& command, const std::string& reply, bool thenClose) {
  // Order counts: with "SVAR" added before "SVAR html", the second rule is never reached.
  rules_.push_back(Rule{command, reply, thenClose});
  return *this;
}

ScriptedPeer& ScriptedPeer::hangUpAfterGreeting() {
  hangUp_ = true;
  return *this;
}

void ScriptedPeer::start() {
  // The thread reads the greeting and the rules without the lock, so they must be complete before
  // this call.
  thread_ = std::thread([this] { accept(); });
}

void ScriptedPeer::accept() {
  try {
    if (local_ >= 0) {
      const int client = LocalSocket::accept(local_);
      if (stopping_ || client < 0) {
        if (client >= 0) Socket::close(client);
        return;
      }
      accepted_ = true;
      // The next stand-in of the test may listen there while this one serves.
      Socket::close(local_);
      local_ = -1;
      LocalSocket::remove(localPath_);
      SocketStream stream(client);
      serve(stream);
      return;
    }
    if (listener_) {
      std::unique_ptr<SocketStream> client = listener_->accept();
      if (stopping_) return;
      accepted_ = true;
      serve(*client);
      return;
    }
    // Unlike the two socket listeners, a pipe peer gives up by itself when no client comes in this
    // time.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerPatienceMilliseconds);
    while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
      if (std::unique_ptr<FifoStream> client = fifo_->accept(1)) {
        accepted_ = true;
        serve(*client);
        return;
      }
    }
  } catch (const Exception&) {
    // A listener that fails ends the peer; the test sees what was received up to then.
  }
}

void ScriptedPeer::serve(Stream& client) {
  // Without a greeting the client has to speak first, as with the public-session service.
  if (!greeting_.empty()) client.write(greeting_.data(), static_cast<int>(greeting_.size()));
  if (hangUp_) {
    shutdown(client.inputFd(), SHUT_RDWR);
    return;
  }
  for (;;) {
    std::unique_ptr<String> line = client.readLine(0);
    // No line means the client's side has ended; only this way out of the loop sets clientClosed_.
    if (!line) break;
    const std::string text = line->text();
    {
      std::lock_guard<std::mutex> guard(lock_);
      received_ += text;
    }
    // For "SVAR html\r\n" the prompt goes out, then "bye%2Ehtml\n" and "#\r\n" are read and
    // recorded, and only then is the rule for "SVAR" answered. Any line with a '#' in it ends the
    // block.
    if (announcesValueBlock(text)) {
      client.write(kValuePrompt);
      while (std::unique_ptr<String> block = client.readLine(0)) {
        std::lock_guard<std::mutex> guard(lock_);
        received_ += block->text();
        if (std::string(block->text()).find('#') != std::string::npos) break;
      }
    }
    const Rule* rule = nullptr;
    for (const Rule& candidate : rules_) {
      if (text.compare(0, candidate.command.size(), candidate.command) == 0) {
        rule = &candidate;
        break;
      }
    }
    if (rule == nullptr) {
      // A refused command does not end the connection; the next line is read as usual.
      client.write(kCannotUse);
      continue;
    }
    client.write(rule->reply.data(), static_cast<int>(rule->reply.size()));
    if (rule->thenClose) {
      // The pipe keeps a descriptor of its client until its next accept; the connection ends for all of them.
      shutdown(client.inputFd(), SHUT_RDWR);
      return;
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  clientClosed_ = true;
}

std::string ScriptedPeer::received() {
  // Joining comes before locking: the serving thread needs lock_ to record what it reads, and
  // waiting for it with the lock held would never end.
  stop();
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

bool ScriptedPeer::clientClosed() {
  // Called for its wait alone. It has released the lock on return, so taking it again below is
  // possible.
  received();
  std::lock_guard<std::mutex> guard(lock_);
  return clientClosed_;
}

std::unique_ptr<ScriptedPeer> publicSessionService(const FrontendInstallation& installation,
                                                   const std::string& answer) {
  std::unique_ptr<ScriptedPeer> service = ScriptedPeer::local(installation.publicSessionSocket());
  // The rule closes the connection itself, so clientClosed() stays false for this service once it
  // has answered.
  service->on("REQUESTSESSION", answer, true);
  service->start();
  return service;
}

std::string hostName() { return System::hostName()->text(); }

std::string cookieHost() { return FrontendInstallation::computerName(); }

std::string expectedErrorPage(int code, const std::string& message) {
  return "Content-type: text/html\r\nLast-Modified: <date>\r\n"
         "\r\n<html><head><title>Morvane: Error Information</title></head>"
         "<body><h1>Morvane error (CGI)</h1>\r\n<h2>" +
         std::to_string(code) + " : " + message + "</h2></body></html>\r\n";
}

std::string expiredCookies() {
  // The id cookie is set to 0 and the key cookie is emptied with Max-Age=0. Tests put these lines
  // directly before the error page and compare the whole output, so their order and line ends
  // matter.
  return "Set-Cookie: MV_SES_ID_" + cookieHost() + "=0; path=/\r\nSet-Cookie: MV_SES_KEY_" + cookieHost() +
         "=; path=/; Max-Age=0\r\n";
}
