// The dispatcher's listeners file P/run/morvaned.listeners (lib/Protocol.h): where its services listen,
// written once the listeners are open and removed when it stops cleanly, so that a front end reaches the
// dispatcher without resolving the computer name and looking the service's port up in every process. The
// file steers the user's password: a reader takes it only from a regular file that nobody but root and the
// installation's account (the owner of P/run) can have written.
#ifndef MORVANE_LIB_LISTENERFILE_H_
#define MORVANE_LIB_LISTENERFILE_H_

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ListenerFile {
 public:
  struct Listener {
    std::string service;
    in_addr address;
    int port;  // host byte order
  };

  static std::string path();
  // Publishes listeners, aside and renamed into place. Throws IOException with the reason.
  static void write(const std::vector<Listener>& listeners);
  static void remove();

  // Where service listens, or nothing when the file is missing, unreadable, not to be trusted, malformed or
  // does not name service: the caller looks the service up then.
  static std::optional<Listener> find(const char* service);
  // The listeners that text (the file's content) names, or nothing when a line of it is malformed.
  static std::optional<std::vector<Listener>> parse(std::string_view text);
};

#endif  // MORVANE_LIB_LISTENERFILE_H_
