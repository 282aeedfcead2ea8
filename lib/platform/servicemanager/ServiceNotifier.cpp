// Service reports through libsystemd's sd_notify.
#include "lib/platform/servicemanager/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdlib>

bool ServiceNotifier::startedByServiceManager() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  return socket != nullptr && *socket != '\0';
}

bool ServiceNotifier::notify(const std::string& state) {
  // The variable stays, so that every later report finds the socket too.
  int result = sd_notify(0, state.c_str());
  if (result > 0) return true;
  errno = result < 0 ? -result : ENOTCONN;
  return false;
}
