// Unix domain sockets below a private folder, and their peers' credentials.
#include "lib/platform/LocalSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lib/Exception.h"
#include "lib/platform/FileDescriptor.h"

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  std::string text = what + ": " + std::strerror(error);
  throw NetworkException(text.c_str());
}

// The address of path; false when it does not fit.
bool addressOf(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Makes folder the caller's alone: created with mode 0700, or an existing folder of the caller's set to it.
void makePrivateFolder(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) fail("cannot make the folder " + folder, errno);
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) fail("cannot read the folder " + folder, errno);
  if (!S_ISDIR(status.st_mode)) fail(folder + " is no folder", ENOTDIR);
  if (status.st_uid != geteuid()) fail("the folder " + folder + " belongs to another account", EPERM);
  if ((status.st_mode & 07777) != S_IRWXU && chmod(folder.c_str(), S_IRWXU) != 0)
    fail("cannot make the folder " + folder + " private", errno);
}

}  // namespace

int LocalSocket::listen(const std::string& path, int backlog) {
  sockaddr_un address;
  if (!addressOf(path, &address)) fail("the socket path " + path + " is too long", ENAMETOOLONG);
  makePrivateFolder(std::filesystem::path(path).parent_path().string());
  FileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) fail("cannot make a socket", errno);
  // A file left there is a listener that has gone (only this account can reach the folder).
  if (unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot replace " + path, errno);
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    fail("cannot listen at " + path, errno);
  if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener.get(), backlog) != 0) {
    int error = errno;
    unlink(path.c_str());
    fail("cannot listen at " + path, error);
  }
  return listener.release();
}

int LocalSocket::accept(int listener) {
  for (;;) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0 || (errno != EINTR && errno != ECONNABORTED)) return client;
  }
}

void LocalSocket::shutDown(int listener) { shutdown(listener, SHUT_RDWR); }

int LocalSocket::connect(const std::string& path) {
  sockaddr_un address;
  if (!addressOf(path, &address)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  FileDescriptor client(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!client.valid()) return -1;
  int result;
  do {
    result = ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? client.release() : -1;
}

bool LocalSocket::peerUser(int socket, uid_t* user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *user = credentials.uid;
  return true;
}
