// Helpers of the service wrapper's tests.
#include "tools/morvanesvc/tests/ServiceTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "lib/Protocol.h"
#include "testing/TestChild.h"
#include "testing/TestFiles.h"
#include "testing/TestPatience.h"

// Plays the service manager for the wrapper's tests: a datagram socket receives the notifications,
// and morvanesvc runs as a child whose NOTIFY_SOCKET names that socket. The socket has to be bound
// before the wrapper starts, or the first report has nowhere to go. The child belongs to its
// WrapperProcess until wait collects it or the destructor kills it.
extern char** environ;

NotificationSocket::NotificationSocket(std::string path)
    : path_(std::move(path)), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because strcpy also writes the terminating zero.
  if (fd_ < 0 || path_.size() >= sizeof address.sun_path) throw std::runtime_error("no notification socket");
  std::strcpy(address.sun_path, path_.c_str());
  // SO_PASSCRED has the kernel attach the sender's credentials to each datagram, from which next()
  // takes the process id.
  int on = 1;
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    throw std::runtime_error("cannot bind the notification socket");
  }
}

NotificationSocket::~NotificationSocket() {
  close(fd_);
  // Closing a Unix socket leaves its file behind, and a later bind to the same path would fail.
  unlink(path_.c_str());
}

std::optional<Notification> NotificationSocket::next() {
  pollfd waiting{fd_, POLLIN, 0};
  if (poll(&waiting, 1, kPeerPatienceMilliseconds) <= 0) return std::nullopt;
  char text[4096];
  iovec piece{text, sizeof text};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
  msghdr message{};
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t size = recvmsg(fd_, &message, 0);
  if (size < 0) return std::nullopt;
  Notification notification;
  // One recvmsg takes one whole datagram, which has no terminating zero, so the length comes from
  // size.
  notification.text.assign(text, static_cast<std::size_t>(size));
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part != nullptr; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level == SOL_SOCKET && part->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials;
      std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
      notification.sender = credentials.pid;
    }
  }
  return notification;
}

bool NotificationSocket::quietFor(int milliseconds) {
  pollfd waiting{fd_, POLLIN, 0};
  // Only a timeout counts as quiet; a datagram that arrives is not read and stays queued for
  // next().
  return poll(&waiting, 1, milliseconds) == 0;
}

WrapperProcess::WrapperProcess(const DispatcherInstallation& installation, const std::string& notifySocket)
    : outputPath_(installation.path("morvanesvc.out")) {
  const std::string program = std::string(MORVANE_BUILD_DIR) + "/tools/morvanesvc/morvanesvc";
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // An inherited NOTIFY_SOCKET is dropped, so an empty notifySocket really starts the wrapper
    // without one; 14 is the length of the compared prefix.
    if (std::strncmp(*variable, "NOTIFY_SOCKET=", 14) != 0) variables.emplace_back(*variable);
  }
  if (!notifySocket.empty()) variables.push_back("NOTIFY_SOCKET=" + notifySocket);
  std::vector<char*> environment;
  // These pointers lead into the strings of variables, which must not change until execve has used
  // them.
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);

  const int output = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    // The copies made by dup2 do not carry O_CLOEXEC, so they survive execve while the original
    // descriptors close.
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    dup2(output, STDERR_FILENO);
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), arguments, environment.data());
    _exit(127);
  }
  close(input);
  close(output);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

WrapperProcess::~WrapperProcess() {
  if (pid_ <= 0) return;
  // The test ended before the wrapper did: the wrapper, and the dispatcher and connection servers it left
  // running, are ended here. Only processes alive now are named, so no id can belong to another process yet
  // (ids come round quickly on a busy machine); an ended wrapper has collected its dispatcher itself.
  std::vector<pid_t> started;
  // Collected before the kill: once the wrapper is dead, its dispatcher is no longer listed as its
  // child.
  for (pid_t dispatcher : childrenOf(pid_)) {
    started.push_back(dispatcher);
    for (pid_t server : childrenOf(dispatcher)) started.push_back(server);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  for (pid_t process : started) {
    kill(process, SIGKILL);
    // A killed process cannot remove its named semaphore, which would outlive it.
    sem_unlink(("/" + std::string(protocol::kTerminationEventPrefix) + std::to_string(process)).c_str());
  }
}

pid_t WrapperProcess::runningDispatcher() {
  pid_t dispatcher = -1;
  bool ready = waitUntil([&] {
    std::vector<pid_t> children = childrenOf(pid_);
    if (children.size() != 1) return false;
    dispatcher = children.front();
    // Opened without O_CREAT, so the probe finds the event only if it has been made.
    sem_t* event = sem_open(
        ("/" + std::string(protocol::kTerminationEventPrefix) + std::to_string(dispatcher)).c_str(), 0);
    if (event == SEM_FAILED) return false;
    sem_close(event);
    return true;
  });
  return ready ? dispatcher : -1;
}

int WrapperProcess::wait() {
  if (pid_ <= 0) return -1;
  const int status = waitWithin(pid_, std::chrono::milliseconds(kPeerPatienceMilliseconds));
  // Forgetting the id keeps the destructor from killing a process that may have taken it over.
  pid_ = -1;
  return status;
}

std::string WrapperProcess::output() const { return readWholeFile(outputPath_); }

std::vector<std::string> eventsOfType(const std::string& eventLog, const std::string& type) {
  std::vector<std::string> events;
  std::istringstream lines(readWholeFile(eventLog));
  for (std::string line; std::getline(lines, line);) {
    // date, source, type, event id, text
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    // A line split into date, "Morvane", "Error", "0" and text yields "0", a tab and the text when
    // type is "Error".
    if (fields.size() == 5 && fields[1] == "Morvane" && fields[2] == type)
      events.push_back(fields[3] + "\t" + fields[4]);
  }
  return events;
}
