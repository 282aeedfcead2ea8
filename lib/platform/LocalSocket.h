// Unix domain stream sockets: a listener in a folder that only its owner may enter (the channels that only
// administrators of this machine may use), a listener that every local account may reach in a folder that
// only its owner may write (the dispatcher's services for the front ends), the client's connection, with or
// without the listener's account checked, and the account of a connected peer.
#ifndef MORVANE_LIB_PLATFORM_LOCALSOCKET_H_
#define MORVANE_LIB_PLATFORM_LOCALSOCKET_H_

#include <sys/types.h>

#include <string>

class LocalSocket {
 public:
  // Listens at path (mode 0600), making its folder (mode 0700) where it is missing and taking that folder
  // away from everybody else where it exists; a socket file left at path is replaced. Throws
  // NetworkException with the reason, also when the folder belongs to another account or the path is longer
  // than a socket path may be. backlog is how many connections may wait to be accepted.
  static int listen(const std::string& path, int backlog = 16);
  // Listens at path for every local account (mode 0666) in a folder that belongs to the caller (or to any
  // account, for root), made (mode 0755) where it is missing; write access to it is taken from the group and
  // others, so that nobody else can put a socket there. A socket file that no process listens at any more is
  // replaced. Throws AddressInUseException when a process still listens at path, NetworkException with the
  // reason otherwise (also when the folder belongs to another account or the path is longer than a socket
  // path may be).
  static int listenForEveryone(const std::string& path);
  // Removes the socket file at path, as the listener that made it stops.
  static void remove(const std::string& path);
  // The next client of listener; -1 with errno set when accepting fails or the listener was shut down.
  static int accept(int listener);
  // Wakes a thread waiting in accept on listener, which then fails.
  static void shutDown(int listener);
  // A connection to the socket at path; -1 with errno set when there is none to be had (EACCES when the
  // caller may not reach it, ENOENT or ECONNREFUSED when nobody listens).
  static int connect(const std::string& path);
  // A connection to the socket at path whose listening process runs as root or as the account that owns the
  // folder path lies in: the account whose servers alone can listen there. -1 with errno set otherwise
  // (EPERM when another account listens, or the peer's account cannot be told).
  static int connectToFolderOwner(const std::string& path);
  // The account of the process at the other end of a connected socket; false when it cannot be told.
  static bool peerUser(int socket, uid_t* user);
  // The process that connected the other end of a socket; false when it cannot be told (a TCP connection).
  static bool peerProcess(int socket, pid_t* process);
};

#endif  // MORVANE_LIB_PLATFORM_LOCALSOCKET_H_
