// Helpers of the front-end tests.
#include "frontend/tests/FrontendTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include "lib/Exception.h"
#include "lib/FifoStream.h"
#include "lib/ServerFifo.h"
#include "lib/ServerSocket.h"
#include "lib/SocketStream.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/tests/TestPorts.h"

namespace {

// How long a test waits for the program or a client before it takes the silence as a failure.
constexpr int kPatienceMilliseconds = 20000;

// "SVAR name" or "UVAR name" without a value on the line: the value block follows the prompt.
bool announcesValueBlock(const std::string& line) {
  static const std::regex bare("^(SVAR|UVAR)[ \t]+[^ \t]+[ \t]*\r?\n?$");
  return std::regex_match(line, bare);
}

}  // namespace

FrontendInstallation::FrontendInstallation()
    : ProcessInstallation({"cgi-bin", "lib", "log", "TEMP", "run/pipe"}) {
  const std::string built = std::string(MORVANE_BUILD_DIR) + "/frontend/zdb-login.exe";
  for (const char* name : {"zdb-login.exe", "zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    std::filesystem::create_symlink(built, program(name));
  }
  setServices(unusedPort(), unusedPort());
}

void FrontendInstallation::setServices(int dispatcherPort, int publicSessionPort) const {
  writeServices("morvane\t" + std::to_string(dispatcherPort) + "/tcp\nmorvanep\t" +
                std::to_string(publicSessionPort) + "/tcp\n");
}

std::vector<std::string> FrontendInstallation::baseEnvironment() const {
  std::vector<std::string> environment = {"MORVANE_REGISTRY=" + path("reg"),
                                          "MORVANE_EVENTLOG=" + eventLog()};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  return environment;
}

CgiResult runCgi(const std::string& program, const std::vector<std::string>& environment,
                 const std::string& input, CgiOptions options) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Everything the child needs is made before the fork: after it only system calls run.
  std::vector<char*> envp;
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.hostName.empty() &&
        (unshare(CLONE_NEWUTS) != 0 || sethostname(options.hostName.data(), options.hostName.size()) != 0)) {
      _exit(126);
    }
    if (options.clientGone) {
      // The output's reader has gone before the first byte, as when the browser has left.
      int gone[2];
      if (pipe(gone) != 0) _exit(126);
      close(gone[0]);
      dup2(gone[1], 1);
      close(gone[1]);
    }
    if (options.fileSizeLimit >= 0) {
      // A file may not grow past the limit, as on a full disk: the write fails instead of raising SIGXFSZ.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                         static_cast<rlim_t>(options.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) throw std::runtime_error("fork failed");

  std::size_t written = 0;
  while (written < input.size()) {
    ssize_t n = write(in[1], input.data() + written, input.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  if (!options.keepInputOpen) {
    close(in[1]);
    in[1] = -1;
  }

  CgiResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  bool late = false;
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      late = true;
      break;
    }
    int ready = poll(streams, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(streams[i].fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(streams[i].fd);
        streams[i].fd = -1;
        --open;
        continue;
      }
      sinks[i]->append(chunk, static_cast<std::size_t>(n));
    }
  }
  if (late) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  if (in[1] >= 0) close(in[1]);
  if (late) {
    result.status = -1;
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else {
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

bool canRenameHost() {
  pid_t pid = fork();
  if (pid == 0) {
    const char name[] = "mv-probe";
    _exit(unshare(CLONE_NEWUTS) == 0 && sethostname(name, sizeof name - 1) == 0 ? 0 : 1);
  }
  if (pid < 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::tcp() {
  std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
  peer->listener_ = std::make_unique<ServerSocket>(0);
  peer->port_ = peer->listener_->port();
  return peer;
}

std::unique_ptr<ScriptedPeer> ScriptedPeer::pipe(int sessionId) {
  std::unique_ptr<ScriptedPeer> peer(new ScriptedPeer());
  peer->fifo_ = std::make_unique<ServerFifo>(("\\\\.\\PIPE\\MORVANE\\" + std::to_string(sessionId)).c_str());
  return peer;
}

ScriptedPeer::~ScriptedPeer() { stop(); }

void ScriptedPeer::stop() {
  stopping_ = true;
  if (thread_.joinable()) {
    if (listener_ && !accepted_) {
      // The accept waits without a limit; a connection of our own ends it.
      try {
        SocketStream wake(System::hostName()->text(), port_);
      } catch (const Exception&) {
      }
    }
    thread_.join();
  }
}

ScriptedPeer& ScriptedPeer::greet(const std::string& text) {
  greeting_ = text;
  return *this;
}

ScriptedPeer& ScriptedPeer::on(const std::string& command, const std::string& reply, bool thenClose) {
  rules_.push_back(Rule{command, reply, thenClose});
  return *this;
}

ScriptedPeer& ScriptedPeer::hangUpAfterGreeting() {
  hangUp_ = true;
  return *this;
}

void ScriptedPeer::start() {
  thread_ = std::thread([this] { accept(); });
}

void ScriptedPeer::accept() {
  try {
    if (listener_) {
      std::unique_ptr<SocketStream> client = listener_->accept();
      if (stopping_) return;
      accepted_ = true;
      serve(*client);
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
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
  if (!greeting_.empty()) client.write(greeting_.data(), static_cast<int>(greeting_.size()));
  if (hangUp_) {
    shutdown(client.inputFd(), SHUT_RDWR);
    return;
  }
  for (;;) {
    std::unique_ptr<String> line = client.readLine(0);
    if (!line) break;
    const std::string text = line->text();
    {
      std::lock_guard<std::mutex> guard(lock_);
      received_ += text;
    }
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
  stop();
  std::lock_guard<std::mutex> guard(lock_);
  return received_;
}

bool ScriptedPeer::clientClosed() {
  received();
  std::lock_guard<std::mutex> guard(lock_);
  return clientClosed_;
}

std::string hostName() { return System::hostName()->text(); }

std::string expectedErrorPage(int code, const std::string& message) {
  return "Content-type: text/html\r\nLast-Modified: <date>\r\n"
         "\r\n<html><head><title>Morvane: Error Information</title></head>"
         "<body><h1>Morvane error (CGI)</h1>\r\n<h2>" +
         std::to_string(code) + " : " + message + "</h2></body></html>\r\n";
}

std::string expiredCookies() {
  return "Set-Cookie: MV_SES_ID_" + hostName() + "=0; path=/\r\nSet-Cookie: MV_SES_KEY_" + hostName() +
         "=; path=/; Max-Age=0\r\n";
}
