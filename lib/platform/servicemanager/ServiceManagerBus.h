// The service manager's own interface as an uninstaller uses it: systemd's D-Bus API
// (org.freedesktop.systemd1 on the system bus, through libsystemd's sd-bus). The system bus is the one
// DBUS_SYSTEM_BUS_ADDRESS names, else the standard one; every call waits for its answer.
#ifndef MORVANE_LIB_PLATFORM_SERVICEMANAGER_SERVICEMANAGERBUS_H_
#define MORVANE_LIB_PLATFORM_SERVICEMANAGER_SERVICEMANAGERBUS_H_

#include <memory>
#include <string>

struct sd_bus;

// Why a call failed: an errno value and the manager's (or the system's) text for it, without a line end.
struct ServiceManagerError {
  int code = 0;
  std::string text;
};

class ServiceManagerBus {
 public:
  // Connects to the system bus; null, with *error filled in, when there is none or it refuses.
  static std::unique_ptr<ServiceManagerBus> connect(ServiceManagerError* error);

  ~ServiceManagerBus();
  ServiceManagerBus(const ServiceManagerBus&) = delete;
  ServiceManagerBus& operator=(const ServiceManagerBus&) = delete;

  // The object of the unit named unit ("morvane.service"), loaded from its file when the manager had not
  // loaded it. A unit that has no file gives ENOENT.
  bool findUnit(const char* unit, std::string* object, ServiceManagerError* error);
  // The unit's ActiveState: "active", "reloading", "inactive", "failed", "activating" or "deactivating";
  // *state is left as it was when it cannot be read.
  bool activeState(const std::string& object, std::string* state, ServiceManagerError* error);
  // Queues a stop of the unit, replacing a start that is queued.
  bool stopUnit(const char* unit, ServiceManagerError* error);
  // Removes every link to the unit's file from the manager's configuration (what enabling or linking it
  // made), then has the manager read its configuration again, so that it forgets the unit.
  bool disableUnit(const char* unit, ServiceManagerError* error);

 private:
  explicit ServiceManagerBus(sd_bus* bus);

  sd_bus* bus_;
};

#endif  // MORVANE_LIB_PLATFORM_SERVICEMANAGER_SERVICEMANAGERBUS_H_
