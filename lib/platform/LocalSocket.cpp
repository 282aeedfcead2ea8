// Unix domain sockets below a private folder or a folder only its owner may write, and their peers'
// credentials.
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

// Gives the server and client ends of a Unix domain stream socket kept in a private folder. listen
// checks the path's length and makes the folder private before it binds, then hands the caller a
// plain descriptor, which accept and shutDown work on. Failures in listen throw through fail;
// accept, connect and peerUser report theirs by their return value and leave the cause in errno.
[[noreturn]] void fail(const std::string& what, int error) {
  std::string text = what + ": " + std::strerror(error);
  throw NetworkException(text.c_str());
}

// The address of path; false when it does not fit.
bool addressOf(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  // Equal length is refused too, as the terminating NUL needs a byte: with the 108 bytes of
  // sun_path on Linux, 107 characters fit and 108 do not.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Makes folder the caller's alone: created with mode 0700, or an existing folder of the caller's set to it.
void makePrivateFolder(const std::string& folder) {
  std::error_code ignored;
  // An error here needs no check of its own: a parent that is still missing makes the mkdir below
  // fail with ENOENT.
  std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ignored);
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) fail("cannot make the folder " + folder, errno);
  struct stat status {};
  // lstat does not follow a symbolic link, so a link under the folder's name is refused as no
  // folder.
  if (lstat(folder.c_str(), &status) != 0) fail("cannot read the folder " + folder, errno);
  if (!S_ISDIR(status.st_mode)) fail(folder + " is no folder", ENOTDIR);
  if (status.st_uid != geteuid()) fail("the folder " + folder + " belongs to another account", EPERM);
  if ((status.st_mode & 07777) != S_IRWXU && chmod(folder.c_str(), S_IRWXU) != 0)
    fail("cannot make the folder " + folder + " private", errno);
}

// Makes folder the caller's to write alone: created with mode 0755, or an existing folder of the caller's
// without write access for its group and others. Root may use the folder of another account, whose peers
// the front ends take as they take root.
void makeOwnersFolder(const std::string& folder) {
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot make the folder " + folder, errno);
  struct stat status {};
  if (lstat(folder.c_str(), &status) != 0) fail("cannot read the folder " + folder, errno);
  if (!S_ISDIR(status.st_mode)) fail(folder + " is no folder", ENOTDIR);
  if (status.st_uid != geteuid() && geteuid() != 0)
    fail("the folder " + folder + " belongs to another account", EPERM);
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
      chmod(folder.c_str(), status.st_mode & 07777 & ~(S_IWGRP | S_IWOTH)) != 0)
    fail("cannot take write access to the folder " + folder + " from others", errno);
}

// Whether a process listens at address: a connection to it is accepted into its queue.
bool someoneListens(const sockaddr_un& address) {
  FileDescriptor probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) return false;
  int result;
  do {
    result = ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  return result == 0 || errno == EAGAIN;
}

bool ownerOfFolder(const std::string& path, uid_t* owner) {
  struct stat status {};
  if (stat(std::filesystem::path(path).parent_path().c_str(), &status) != 0) return false;
  *owner = status.st_uid;
  return true;
}

}  // namespace

int LocalSocket::listenForEveryone(const std::string& path) {
  sockaddr_un address;
  if (!addressOf(path, &address)) fail("the socket path " + path + " is too long", ENAMETOOLONG);
  makeOwnersFolder(std::filesystem::path(path).parent_path().string());
  FileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) fail("cannot make a socket", errno);
  // The bind comes first, so that of two listeners starting at once neither removes the other's socket.
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EADDRINUSE) fail("cannot listen at " + path, errno);
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0 && !S_ISSOCK(status.st_mode))
      fail(path + " is no socket", EADDRINUSE);
    if (someoneListens(address)) {
      const std::string text = "another process listens at " + path;
      throw AddressInUseException(text.c_str());
    }
    // Left by a listener that has gone: only this account can write the folder.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot replace " + path, errno);
    if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      fail("cannot listen at " + path, errno);
  }
  if (chmod(path.c_str(), 0666) != 0 || ::listen(listener.get(), SOMAXCONN) != 0) {
    int error = errno;
    unlink(path.c_str());
    fail("cannot listen at " + path, error);
  }
  return listener.release();
}

void LocalSocket::remove(const std::string& path) { unlink(path.c_str()); }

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
    // A signal or a client that gave up early is no failure of the listener, so the wait goes on;
    // other errors end it.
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

int LocalSocket::connectToFolderOwner(const std::string& path) {
  FileDescriptor client(connect(path));
  if (!client.valid()) return -1;
  uid_t owner = 0;
  uid_t peer = 0;
  if (!ownerOfFolder(path, &owner) || !peerUser(client.get(), &peer) || (peer != 0 && peer != owner)) {
    errno = EPERM;
    return -1;
  }
  return client.release();
}

bool LocalSocket::peerUser(int socket, uid_t* user) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return false;
  *user = credentials.uid;
  return true;
}

bool LocalSocket::peerProcess(int socket, pid_t* process) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.pid <= 0)
    return false;
  *process = credentials.pid;
  return true;
}
