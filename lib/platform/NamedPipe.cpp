// Named pipes on Unix domain stream sockets below the installation's run/pipe/ folder.
#include "lib/platform/NamedPipe.h"

#include <dirent.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "lib/Exception.h"
#include "lib/System.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/platform/Socket.h"

namespace {

// Maps pipe names to socket files and runs both ends of a connection over them. create and open
// derive the path through the same socketPath, so a server and its clients meet when they use the
// same installation folder. create binds first and looks for a dead server's file only when the
// address is taken. The device and inode it returns let destroy remove that very file and not a
// successor's. accept waits on the listener and yields one connection per call, which disconnect
// ends.
constexpr const char* kPipePrefix = "\\\\.\\PIPE\\";
constexpr const char* kPipeFolder = "run/pipe/";
// Clients beyond the one being served wait here, as they would wait for a busy pipe.
constexpr int kWaitingClients = 16;

// kMaxPathLength is 107, so a path that socketPath accepts fits in the 108 bytes together with its
// NUL; the build stops where sun_path has another size.
static_assert(sizeof(sockaddr_un::sun_path) == NamedPipe::kMaxPathLength + 1);

std::string installationFolder() {
  std::unique_ptr<String> location = System::location();
  return location ? std::string(location->text()) : std::string();
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::string withReason(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Makes every missing folder between location and the socket file, open to every local account.
void makeFolders(const std::string& location, const std::string& path) {
  struct stat status;
  // An empty location, which installationFolder gives when System::location() has none, would make
  // the pipe's path a relative one. The installation folder itself is not created here.
  if (location.empty() || stat(location.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    throw CannotCreateNamedPipeException(
        ("the installation folder \"" + location + "\" does not exist").c_str());
  }
  // The search starts behind location, so only folders below it are made. With "/opt/m/" and
  // "/opt/m/run/pipe/A/42" the turns make "/opt/m/run", "/opt/m/run/pipe" and "/opt/m/run/pipe/A";
  // "42" has no slash after it and is left to bind.
  for (std::size_t slash = path.find('/', location.size()); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string folder = path.substr(0, slash);
    if (mkdir(folder.c_str(), 0755) == 0) {
      // The umask may have cut the mode given to mkdir, so it is set again; a folder that was
      // already there keeps its mode.
      chmod(folder.c_str(), 0755);
    } else if (errno != EEXIST) {
      throw CannotCreateNamedPipeException(withReason("cannot create the folder " + folder, errno).c_str());
    }
  }
}

// Connects socket to path; false with errno set when it fails.
bool connectTo(int socket, const std::string& path) {
  sockaddr_un address = addressOf(path);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  return errno == EINTR && Socket::finishInterruptedConnect(socket);
}

// Whether a server still answers on the socket file at path.
bool serverAnswers(const std::string& path) {
  FileDescriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Without a probe nothing can be learnt, and the server counts as running: a wrong yes leaves a
  // stale file, a wrong no would delete a live pipe.
  if (!probe.valid()) return true;
  // EAGAIN tells of a full listen queue, so a server is there but busy. A socket file whose
  // listener has gone refuses the connection and gives false.
  return connectTo(probe.get(), path) || errno == EAGAIN || errno == EINPROGRESS;
}

// Makes room at path for a new server: the socket file of a server that has died goes. False, with the
// reason, when a running server has the pipe or something else has the name.
bool removeStale(const std::string& path, std::string& reason) {
  struct stat status;
  // Nothing is judged when lstat fails: create binds again and reports that error if the name is
  // still not free.
  if (lstat(path.c_str(), &status) != 0) return true;
  if (!S_ISSOCK(status.st_mode)) {
    reason = path + " exists and is no pipe";
    return false;
  }
  if (serverAnswers(path)) {
    reason = "the pipe " + path + " is in use by a running server";
    return false;
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    reason = withReason("cannot remove the pipe " + path + " of a server that has died", errno);
    return false;
  }
  return true;
}

bool bindTo(int socket, const std::string& path) {
  sockaddr_un address = addressOf(path);
  return ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::optional<std::string> NamedPipe::socketPath(const char* pipeName, const std::string& location,
                                                 std::string& problem) {
  std::size_t prefixLength = std::strlen(kPipePrefix);
  // Case is ignored in the prefix only; the names after it go into the path as written, so both
  // ends must spell them alike.
  if (pipeName == nullptr || strncasecmp(pipeName, kPipePrefix, prefixLength) != 0) {
    problem = std::string("\"") + (pipeName ? pipeName : "") + "\" is no pipe name (it must start with " +
              kPipePrefix + ")";
    return std::nullopt;
  }
  std::string path = location + kPipeFolder;
  const char* rest = pipeName + prefixLength;
  // Each turn takes one name: "\\.\PIPE\MORVANE\42" gives "MORVANE", then "42", and so location +
  // "run/pipe/MORVANE/42". A doubled or trailing backslash gives an empty name, which is refused.
  for (;;) {
    const char* end = std::strchr(rest, '\\');
    std::string name = end ? std::string(rest, end) : std::string(rest);
    // A ".." or a "/" within a name could lead the path out of the pipe folder.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      problem = std::string("\"") + pipeName + "\" is no valid pipe name";
      return std::nullopt;
    }
    path += name;
    if (end == nullptr) break;
    path += '/';
    rest = end + 1;
  }
  if (path.size() > kMaxPathLength) {
    problem = "the socket path " + path + " of pipe \"" + pipeName + "\" is " + std::to_string(path.size()) +
              " bytes long; the system allows at most " + std::to_string(kMaxPathLength);
    return std::nullopt;
  }
  return path;
}

NamedPipe::Server NamedPipe::create(const char* pipeName) {
  std::string location = installationFolder();
  std::string problem;
  std::optional<std::string> path = socketPath(pipeName, location, problem);
  if (!path) throw CannotCreateNamedPipeException(problem.c_str());
  makeFolders(location, *path);

  FileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener.valid()) {
    throw CannotCreateNamedPipeException(withReason("cannot create a socket", errno).c_str());
  }
  bool bound = bindTo(listener.get(), *path);
  // bind reports EADDRINUSE for whatever has the name, even a plain file; removeStale tells the
  // cases apart. There is one retry only: if another server takes the name in between, the second
  // bind fails and create throws.
  if (!bound && errno == EADDRINUSE) {
    std::string reason;
    if (!removeStale(*path, reason)) throw CannotCreateNamedPipeException(reason.c_str());
    bound = bindTo(listener.get(), *path);
  }
  if (!bound) {
    throw CannotCreateNamedPipeException(withReason("cannot create the pipe " + *path, errno).c_str());
  }
  // Every local account may connect, as to a pipe of the original platform; other machines cannot reach it.
  chmod(path->c_str(), 0666);
  struct stat status;
  if (::listen(listener.get(), kWaitingClients) != 0 || lstat(path->c_str(), &status) != 0) {
    int error = errno;
    unlink(path->c_str());
    throw CannotCreateNamedPipeException(withReason("cannot listen on the pipe " + *path, error).c_str());
  }
  // Until this release a throw closes the listener through FileDescriptor; from here on the caller
  // owns it and gives it back through destroy.
  return Server{listener.release(), *path, status.st_dev, status.st_ino};
}

void NamedPipe::destroy(const Server& server) {
  // The file goes while the listener is still open: a new server probing the path until then finds
  // the pipe in use and does not replace the file between the identity check and the unlink.
  removeFile(server.path, server.device, server.inode);
  Socket::close(server.listener);
}

void NamedPipe::removeFile(const std::string& path, dev_t device, ino_t inode) {
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode) {
    unlink(path.c_str());
  }
}

std::vector<std::string> NamedPipe::clearStale(const char* folderName) {
  std::vector<std::string> remaining;
  std::string problem;
  // The folder's path is the path of a pipe in it without that pipe's name.
  std::optional<std::string> probe =
      socketPath((std::string(folderName) + "x").c_str(), installationFolder(), problem);
  if (!probe) return remaining;
  // Cutting off the "x" leaves the folder with its closing "/", so entry names can be appended
  // directly.
  std::string folder = probe->substr(0, probe->size() - 1);
  DIR* entries = opendir(folder.c_str());
  if (entries == nullptr) return remaining;
  while (const dirent* entry = readdir(entries)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = folder + name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    if (serverAnswers(path)) {
      remaining.push_back(name);
    } else if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      // A dead server's file that cannot be removed is listed too, so a returned name does not
      // prove that a server is running.
      remaining.push_back(name);
    }
  }
  closedir(entries);
  return remaining;
}

int NamedPipe::accept(int listener, int seconds) {
  using Clock = std::chrono::steady_clock;
  const bool limited = seconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? seconds : 0);
  for (;;) {
    int timeout = -1;
    if (limited) {
      // Rounded up, so that 0.4 ms left still waits 1 ms; rounded down it would be 0 and end the
      // wait before the deadline.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return -1;
      // Keeps the value within poll's int. A longer wait takes further turns: 2000000 seconds are
      // 2000000000 ms, of which the first turn waits 1000000000.
      timeout = left > 1000000000 ? 1000000000 : static_cast<int>(left);
    }
    pollfd wait{listener, POLLIN, 0};
    int ready = poll(&wait, 1, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw NetworkException();
    }
    if (ready == 0) continue;
    // A listener that has been shut down or broken takes no more clients.
    if ((wait.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) throw NetworkException();
    // On Linux the connection does not inherit the listener's non-blocking mode, so the caller
    // gets a blocking descriptor.
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) return connection;
    // A client that gave up between the wait and the accept.
    if (errno == EAGAIN || errno == ECONNABORTED || errno == EINTR) continue;
    throw NetworkException();
  }
}

bool NamedPipe::clientWaiting(int listener, int milliseconds) {
  pollfd wait{listener, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

void NamedPipe::hangUp(int connection) {
  if (connection >= 0) shutdown(connection, SHUT_RDWR);
}

int NamedPipe::acceptWaiting(int listener) {
  for (;;) {
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection >= 0) return connection;
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return -1;
    throw NetworkException();
  }
}

void NamedPipe::waitForInput(int listener, bool watchListener, const std::vector<int>& connections,
                             int milliseconds) {
  std::vector<pollfd> waits;
  waits.reserve(connections.size() + 1);
  // A listener left out is still watched for its failure.
  waits.push_back(pollfd{listener, static_cast<short>(watchListener ? POLLIN : 0), 0});
  for (int connection : connections) waits.push_back(pollfd{connection, POLLIN, 0});
  int ready = poll(waits.data(), waits.size(), milliseconds);
  if (ready < 0) {
    if (errno == EINTR) return;
    throw NetworkException();
  }
  if ((waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) throw NetworkException();
}

NamedPipe::LineProgress NamedPipe::readArrivedLine(int connection, std::string& line, std::size_t limit) {
  char buffer[4096];
  for (;;) {
    // Looked at first, so that only what belongs to this line is taken: what follows its end is the next
    // state's to read.
    ssize_t seen = recv(connection, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    if (seen < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return LineProgress::Partial;
      return LineProgress::Ended;
    }
    if (seen == 0) return line.empty() ? LineProgress::Ended : LineProgress::Complete;
    const void* end = std::memchr(buffer, '\n', static_cast<std::size_t>(seen));
    std::size_t wanted =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - buffer) + 1 : seen;
    if (line.size() + wanted > limit) return LineProgress::TooLong;
    ssize_t taken = recv(connection, buffer, wanted, MSG_DONTWAIT);
    if (taken < 0 && errno == EINTR) continue;
    if (taken <= 0) return LineProgress::Ended;
    line.append(buffer, static_cast<std::size_t>(taken));
    if (!line.empty() && line.back() == '\n') return LineProgress::Complete;
  }
}

bool NamedPipe::sendNow(int connection, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = send(connection, text.data() + sent, text.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    if (n <= 0) return true;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

int NamedPipe::open(const char* pipeName) {
  std::string problem;
  std::optional<std::string> path = socketPath(pipeName, installationFolder(), problem);
  // A name that cannot be a pipe names no pipe that could exist.
  if (!path) throw CannotGetNamedPipeInstanceException(problem.c_str());
  FileDescriptor client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client.valid())
    throw CannotOpenNamedPipeException(withReason("cannot create a socket", errno).c_str());
  if (!connectTo(client.get(), *path)) {
    const int error = errno;
    const std::string failure = withReason("cannot connect to the pipe " + *path, error);
    if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR) {
      throw CannotGetNamedPipeInstanceException(failure.c_str());
    }
    throw CannotOpenNamedPipeException(failure.c_str());
  }
  return client.release();
}
