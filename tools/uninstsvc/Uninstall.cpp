// UninstInitialize and UninstUnInitialize over systemd's own interface: the service is the unit
// "morvane.service"; "stopped" is an inactive unit, or a failed one, which no longer runs either.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "lib/platform/servicemanager/ServiceManagerBus.h"
#include "tools/uninstsvc/ErrorText.h"
#include "tools/uninstsvc/uninstsvc.h"

namespace {

constexpr char kUnit[] = "morvane.service";
constexpr char kDisplayName[] = "Morvane Server";
constexpr unsigned kPollSeconds = 1;

void printFailure(const char* call, const ServiceManagerError& error) {
  std::printf("%s failed - %s\n", call, errorText(error).c_str());
}

// The states in which the manager takes a stop: a unit that is not running, or already stopping, does not.
bool acceptsStop(const std::string& state) {
  return state == "active" || state == "activating" || state == "reloading";
}

bool isStopped(const std::string& state) { return state == "inactive" || state == "failed"; }

// Stops the service when it runs, printing a dot for each second it takes.
void stopService(ServiceManagerBus& manager, const std::string& unit) {
  ServiceManagerError error;
  std::string state;
  if (!manager.activeState(unit, &state, &error) || !acceptsStop(state) || !manager.stopUnit(kUnit, &error))
    return;
  std::printf("Stopping %s.", kDisplayName);
  std::fflush(stdout);
  for (;;) {
    sleep(kPollSeconds);
    if (!manager.activeState(unit, &state, &error) || state != "deactivating") break;
    std::printf(".");
    std::fflush(stdout);
  }
  std::printf(isStopped(state) ? "\n%s stopped.\n" : "\n%s failed to stop.\n", kDisplayName);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int UninstInitialize(int32_t, int32_t, int32_t) {
  ServiceManagerError error;
  std::unique_ptr<ServiceManagerBus> manager = ServiceManagerBus::connect(&error);
  if (manager == nullptr) {
    printFailure("OpenSCManager", error);
    return 0;
  }
  std::string unit;
  if (!manager->findUnit(kUnit, &unit, &error)) {
    printFailure("OpenService", error);
    return 0;
  }
  stopService(*manager, unit);
  if (!manager->disableUnit(kUnit, &error)) {
    printFailure("DeleteService", error);
    return -1;
  }
  std::printf("%s removed from service list.\n", kDisplayName);
  return 0;
}

extern "C" __attribute__((visibility("default"))) int UninstUnInitialize(int32_t, int32_t, int32_t) {
  return 0;
}
