// Helpers of the dispatcher tests.
#include "dispatcher/tests/DispatcherTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "testing/TestChild.h"
#include "testing/TestPorts.h"

// The base class makes the folders first, which the links and the copy below rely on.
DispatcherInstallation::DispatcherInstallation() : Installation({"sbin", "lib", "log", "TEMP", "run/pipe"}) {
  RegistryKey(System::productKey()).setValue("LOCATION", location().c_str());
  RegistryKey(System::productKey()).setValue("COMPUTERNAME", computerName().c_str());
  const std::string build = MORVANE_BUILD_DIR;
  // The programs are links, so a test may remove one from sbin, as the test of a missing mvconnd
  // does, and leave the build's own file in place.
  std::filesystem::create_symlink(build + "/dispatcher/morvaned", location() + "sbin/morvaned");
  std::filesystem::create_symlink(build + "/connd/mvconnd", location() + "sbin/mvconnd");
  std::filesystem::copy_file(build + "/lib/MVMessage.cat", location() + "lib/MVMessage.cat");
  port_ = unusedPort();
  publicPort_ = unusedPort();
  writeServices("morvane\t" + std::to_string(port_) + "/tcp\nmorvanep\t" + std::to_string(publicPort_) +
                "/tcp\n");
}

void DispatcherInstallation::writeServerEnvironment(const std::string& content) const {
  writeWholeFile(location() + "lib/server.env", content);
}

bool waitUntilGone(pid_t pid) {
  return waitUntil([pid] { return !isRunning(pid); });
}

// A failure does not throw: it leaves fd_ at -1 and connected() false, which tests of a port
// nobody listens on rely on. SOCK_CLOEXEC keeps the socket out of dispatchers started later; a
// copy held there would keep the connection open after close().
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
  reader_ = TimedReader(fd_);
}

Client::~Client() { close(); }

// May be called repeatedly: with fd_ at -1, the destructor cannot close a descriptor number that
// has been given out again since.
void Client::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  reader_ = TimedReader(-1);
}

// All pipe ends are close-on-exec, while the copies dup2 makes on 1 and 2 are not, so the
// dispatcher keeps just those. The parent closes its write ends after the fork; otherwise reading
// to the end would never finish.
DispatcherProcess::DispatcherProcess(const DispatcherInstallation& installation) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    // The destructor does not run for a constructor that throws, hence the first pipe is closed by
    // hand above.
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
    // Reached only when execl fails. _exit skips the exit handlers and buffered output copied from
    // the test program, and wait() then returns 127.
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (pid_ < 0) throw std::runtime_error("fork failed");
  outReader_ = TimedReader(out_);
  errReader_ = TimedReader(err_);
}

DispatcherProcess::~DispatcherProcess() {
  if (pid_ > 0) {
    // Stopped as an administrator stops it, so that it ends its children and takes its event's name along;
    // killed, with its children and the name removed here, when that does not work.
    pid_t pid = pid_;
    // Listed before the signal: once the dispatcher has ended, its children have another parent
    // and can no longer be found through it.
    std::vector<pid_t> children = childrenOf(pid);
    kill(pid, SIGTERM);
    // wait() sets pid_ to -1, which is why the code below uses the local copy.
    if (wait() != 0) {
      for (pid_t child : children) kill(child, SIGKILL);
      sem_unlink(("/Morvane_" + std::to_string(pid)).c_str());
    }
  }
  ::close(out_);
  ::close(err_);
}

std::string DispatcherProcess::startLine() { return outReader_.readUntil("\n"); }

// The pipe can be read to its end only once, so the text is kept for later calls. As the
// dispatcher closes its standard error after opening its listeners, the first call also serves as
// a wait for that.
std::string DispatcherProcess::standardError() {
  if (!errors_) errors_ = errReader_.readToEnd();
  return *errors_;
}

// Gives the status once; later calls return -1. Clearing pid_ also keeps the destructor from
// signalling a process id that is no longer this child's.
int DispatcherProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = waitWithin(pid_, std::chrono::milliseconds(kPeerPatienceMilliseconds));
  pid_ = -1;
  return status;
}

namespace {

// What comes before the refusal's page: its reply lines and the page's header.
const char kRefusalHead[] =
    "550-The Morvane server cannot serve any additional users\r\n"
    "550 at this time.\r\n"
    "Content-type: text/html\r\n"
    "Cache-control: no-cache\r\n"
    "Pragma: no-cache\r\n"
    "Age: 0\r\n"
    "Expires: Thu, 01 Dec 1994 16:00:00 GMT\r\n"
    "Last-Modified: <date>\r\n"
    "\r\n";

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, a const
// here would be visible in this file only.
const std::string kRefusal = std::string(kRefusalHead) + kRefusalPage;
