// The dispatcher's listeners file P/run/morvaned.listeners (lib/Protocol.h): where its TCP services listen,
// written once the listeners are open and removed when it stops cleanly, for the tools and the peers that
// speak the protocol. The shipped front ends never read it: they reach the dispatcher on its sockets in
// P/run, whose peer they check, since a file left by a killed dispatcher names a port that anybody may take
// since.
#ifndef MORVANE_LIB_LISTENERFILE_H_
#define MORVANE_LIB_LISTENERFILE_H_

#include <netinet/in.h>

#include <string>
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
};

#endif  // MORVANE_LIB_LISTENERFILE_H_
