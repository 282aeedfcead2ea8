// The name of this machine and the IPv4 addresses of host names.
#ifndef MORVANE_LIB_PLATFORM_COMPUTERNAME_H_
#define MORVANE_LIB_PLATFORM_COMPUTERNAME_H_

#include <netinet/in.h>

#include <optional>
#include <string>

class ComputerName {
 public:
  // The machine's name as the system reports it, whole at every length the system allows; nothing when it
  // cannot be read.
  static std::optional<std::string> read();
  // The first IPv4 address of host, or nothing when it has none or cannot be resolved. The machine's own
  // name stands for the machine even where nothing resolves it (no /etc/hosts, no DNS, as in a minimal
  // container): it is then the loopback 127.0.0.1, as systemd's nss-myhostname would answer.
  static std::optional<in_addr> ipv4Address(const char* host);
  // Whether the machine's own name resolves to an address of its own (not only to the loopback above).
  static bool ownNameResolves();
  // Whether name may stand for this machine in a cookie's name: 1 to 63 letters, digits, "-" and "_".
  static bool isCookieName(const std::string& name);
};

#endif  // MORVANE_LIB_PLATFORM_COMPUTERNAME_H_
