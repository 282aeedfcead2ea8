// The machine's name from gethostname, addresses from getaddrinfo (IPv4 only, as the system's peers speak
// it), and the loopback for the machine's own name where nothing resolves it.
#include "lib/platform/ComputerName.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

std::optional<std::string> ComputerName::read() {
  // One byte more than the longest name the system allows, so that every name is read whole and ends in NUL.
  char name[HOST_NAME_MAX + 1];
  if (gethostname(name, sizeof name) != 0) return std::nullopt;
  name[HOST_NAME_MAX] = '\0';
  return std::string(name);
}

bool ComputerName::isCookieName(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9') && c != '-' && c != '_') return false;
  }
  return true;
}

namespace {

std::optional<in_addr> lookUp(const char* host) {
  if (host == nullptr || *host == '\0') return std::nullopt;
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  in_addr address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return address;
}

}  // namespace

std::optional<in_addr> ComputerName::ipv4Address(const char* host) {
  if (std::optional<in_addr> address = lookUp(host)) return address;
  std::optional<std::string> own = read();
  if (host == nullptr || !own || *own != host) return std::nullopt;
  in_addr loopback;
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  return loopback;
}

bool ComputerName::ownNameResolves() {
  std::optional<std::string> own = read();
  return own && lookUp(own->c_str()).has_value();
}
