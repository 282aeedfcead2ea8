// Helpers of the dispatcher tests.
#include "dispatcher/tests/DispatcherTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "lib/tests/TestPorts.h"

namespace {

// How long a test waits for a peer before it takes the silence as a failure.
constexpr int kPatienceMilliseconds = 20000;

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::optional<std::string> current(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& old) {
  if (old) {
    setenv(name, old->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

DispatcherInstallation::DispatcherInstallation() {
  char pattern[] = "/tmp/mvdXXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  oldRegistry_ = current("MORVANE_REGISTRY");
  oldEventLog_ = current("MORVANE_EVENTLOG");
  setenv("MORVANE_REGISTRY", (root_ + "/reg").c_str(), 1);
  setenv("MORVANE_EVENTLOG", eventLog().c_str(), 1);
  for (const char* folder : {"sbin", "lib", "log", "TEMP", "run/pipe"}) {
    std::filesystem::create_directories(location() + folder);
  }
  const std::string build = MORVANE_BUILD_DIR;
  std::filesystem::create_symlink(build + "/dispatcher/morvaned", location() + "sbin/morvaned");
  std::filesystem::create_symlink(build + "/connd/mvconnd", location() + "sbin/mvconnd");
  std::filesystem::copy_file(build + "/lib/MVMessage.cat", location() + "lib/MVMessage.cat");
  RegistryKey(System::productKey()).setValue("LOCATION", location().c_str());
  port_ = unusedPort();
  publicPort_ = unusedPort();
  writeServices("morvane\t" + std::to_string(port_) + "/tcp\nmorvanep\t" + std::to_string(publicPort_) +
                "/tcp\n");
}

DispatcherInstallation::~DispatcherInstallation() {
  restore("MORVANE_REGISTRY", oldRegistry_);
  restore("MORVANE_EVENTLOG", oldEventLog_);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string DispatcherInstallation::eventLog() const { return root_ + "/events.log"; }

void DispatcherInstallation::writeServerEnvironment(const std::string& content) const {
  writeFile(location() + "lib/server.env", content);
}

void DispatcherInstallation::writeServices(const std::string& content) const {
  writeFile(location() + "lib/services", content);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::istringstream ids(readFile(task.path().string() + "/children"));
    for (pid_t child; ids >> child;) children.push_back(child);
  }
  return children;
}

bool waitUntilGone(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state follows the command name in parentheses; Z is an ended process nobody has collected yet.
    std::size_t close = status.rfind(')');
    if (status.empty() || close == std::string::npos || status.compare(close + 2, 1, "Z") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool Reader::fill() {
  if (ended_ || fd_ < 0) return false;
  pollfd waiting{fd_, POLLIN, 0};
  int ready;
  do {
    ready = poll(&waiting, 1, kPatienceMilliseconds);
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

std::string Reader::readToEnd() {
  while (fill()) {
  }
  std::string rest;
  rest.swap(buffer_);
  return rest;
}

std::string Reader::readUntil(const std::string& text) {
  std::size_t found;
  while ((found = buffer_.find(text)) == std::string::npos && fill()) {
  }
  std::size_t end = found == std::string::npos ? buffer_.size() : found + text.size();
  std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end);
  return head;
}

bool Reader::endsWithoutData() { return buffer_.empty() && !fill() && ended_; }

Client::Client(int port, const char* sourceAddress)
    : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), reader_(-1) {
  if (fd_ < 0) return;
  if (sourceAddress != nullptr) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, sourceAddress, &source.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      close();
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close();
    return;
  }
  reader_ = Reader(fd_);
}

Client::~Client() { close(); }

void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_ = Reader(-1);
}

DispatcherProcess::DispatcherProcess(const DispatcherInstallation& installation) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  std::string program = installation.location() + "sbin/morvaned";
  pid_ = fork();
  if (pid_ == 0) {
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execl(program.c_str(), program.c_str(), "ignored-argument", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
  outReader_ = Reader(out_);
  errReader_ = Reader(err_);
}

DispatcherProcess::~DispatcherProcess() {
  if (pid_ > 0) {
    // Stopped as an administrator stops it, so that it ends its children and takes its event's name along;
    // killed, with its children and the name removed here, when that does not work.
    pid_t pid = pid_;
    std::vector<pid_t> children = childrenOf(pid);
    kill(pid, SIGTERM);
    if (wait() != 0) {
      for (pid_t child : children) kill(child, SIGKILL);
      sem_unlink(("/Morvane_" + std::to_string(pid)).c_str());
    }
  }
  ::close(out_);
  ::close(err_);
}

std::string DispatcherProcess::startLine() { return outReader_.readUntil("\n"); }

std::string DispatcherProcess::standardError() {
  if (!errors_) errors_ = errReader_.readToEnd();
  return *errors_;
}

int DispatcherProcess::wait() {
  if (pid_ <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMilliseconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char kRefusal[] =
    "550-The Morvane server cannot serve any additional users\r\n"
    "550 at this time.\r\n"
    "Content-type: text/html\r\n"
    "Cache-control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "Age: 0\r\n"
    "Expires: Thu, 01 Dec 1994 16:00:00 GMT\r\n"
    "Last-Modified: <date>\r\n"
    "\r\n"
    "<HTML>\r\n"
    "<HEAD><TITLE>Morvane: Too many users</TITLE></HEAD>\r\n"
    "<BODY>\r\n"
    "The Morvane server cannot serve any additional users at this time.\r\n"
    "<P>\r\n"
    "Please try again later.\r\n"
    "</BODY>\r\n"
    "</HTML>\r\n";

const char kGreeting[] =
    "220-Welcome to Morvane/1.1C2 connection server.\r\n220-If you want to see a brief command help,\r\n"
    "220 please send `HELP' command,\r\n";

std::string maskDate(const std::string& text) {
  static const std::regex date(
      "Last-Modified: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n");
  return std::regex_replace(text, date, "Last-Modified: <date>\r\n");
}
