// What a service tells the service manager that runs it: systemd's notification protocol (sd_notify), whose
// socket the manager names in the environment variable NOTIFY_SOCKET of a service of type "notify".
#ifndef MORVANE_LIB_PLATFORM_SERVICEMANAGER_SERVICENOTIFIER_H_
#define MORVANE_LIB_PLATFORM_SERVICEMANAGER_SERVICENOTIFIER_H_

#include <string>

class ServiceNotifier {
 public:
  // Whether a service manager started this process and listens for its reports: NOTIFY_SOCKET is set and not
  // empty. A program run from a shell, or by a unit of another type, has none.
  static bool startedByServiceManager();
  // Sends state, lines of the form "NAME=value" ("READY=1\nSTATUS=..."). False, with errno set, when it
  // cannot be sent, also when no manager listens.
  static bool notify(const std::string& state);
};

#endif  // MORVANE_LIB_PLATFORM_SERVICEMANAGER_SERVICENOTIFIER_H_
