// Writing the dispatcher's listeners file.
#include "lib/ListenerFile.h"

#include <arpa/inet.h>
#include <unistd.h>

#include "lib/Protocol.h"
#include "lib/RunFile.h"

// Builds one line per listener, with service, IPv4 address and port separated by spaces, and
// publishes the whole text in one call; an empty list gives an empty text.
std::string ListenerFile::path() { return runfile::folder() + protocol::kListenersFile; }

void ListenerFile::write(const std::vector<Listener>& listeners) {
  std::string text;
  for (const Listener& listener : listeners) {
    char numeric[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &listener.address, numeric, sizeof numeric);
    text.append(listener.service)
        .append(" ")
        .append(numeric)
        .append(" ")
        .append(std::to_string(listener.port));
    text.append("\n");
  }
  runfile::publish(protocol::kListenersFile, text);
}

// A failure, such as a file already gone, is ignored.
void ListenerFile::remove() { unlink(path().c_str()); }
