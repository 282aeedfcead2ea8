// A stand-in for systemd's manager on a private system bus, for the uninstaller's tests: it owns the name
// org.freedesktop.systemd1 and answers LoadUnit, StopUnit, DisableUnitFiles and Reload for the unit
// "morvane.service" as its scenario says, and writes every call it takes (and every read of a unit's
// property) as one line to a file.
//
//   systemd_standin SCENARIO CALLS-FILE
//
// Scenarios: running (the stop takes under a second), slow (the unit stays deactivating for two polls),
// stuck (the stop is taken but the unit stays active), stopped, missing (no unit file), refused (it runs and
// stops, but disabling is denied). Once the name is owned it writes "ready" and a line end on standard
// output.
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kUnit[] = "morvane.service";
constexpr char kUnitObject[] = "/org/freedesktop/systemd1/unit/morvane_2eservice";

struct Manager {
  std::string scenario;
  FILE* calls = nullptr;
  std::string activeState;
  int deactivatingReads = 0;  // reads of ActiveState that still find the unit stopping

  void record(const std::string& call) {
    std::fprintf(calls, "%s\n", call.c_str());
    std::fflush(calls);
  }
};

Manager& managerOf(void* userdata) { return *static_cast<Manager*>(userdata); }

int noSuchUnit(sd_bus_error* error, const char* name) {
  return sd_bus_error_setf(error, "org.freedesktop.systemd1.NoSuchUnit", "Unit %s not loaded.", name);
}

int loadUnit(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  const char* name = nullptr;
  int result = sd_bus_message_read(call, "s", &name);
  if (result < 0) return result;
  managerOf(userdata).record(std::string("LoadUnit ") + name);
  if (std::strcmp(name, kUnit) != 0) return noSuchUnit(error, name);
  return sd_bus_reply_method_return(call, "o", kUnitObject);
}

int stopUnit(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  Manager& manager = managerOf(userdata);
  const char* name = nullptr;
  const char* mode = nullptr;
  int result = sd_bus_message_read(call, "ss", &name, &mode);
  if (result < 0) return result;
  manager.record(std::string("StopUnit ") + name + " " + mode);
  if (std::strcmp(name, kUnit) != 0) return noSuchUnit(error, name);
  if (manager.scenario == "slow") {
    manager.activeState = "deactivating";
    manager.deactivatingReads = 2;
  } else if (manager.scenario != "stuck") {
    manager.activeState = "inactive";
  }
  return sd_bus_reply_method_return(call, "o", "/org/freedesktop/systemd1/job/1");
}

int disableUnitFiles(sd_bus_message* call, void* userdata, sd_bus_error* error) {
  Manager& manager = managerOf(userdata);
  std::string names;
  int result = sd_bus_message_enter_container(call, 'a', "s");
  if (result < 0) return result;
  const char* name = nullptr;
  while ((result = sd_bus_message_read(call, "s", &name)) > 0) names += std::string(" ") + name;
  if (result < 0) return result;
  sd_bus_message_exit_container(call);
  int runtime = 0;
  result = sd_bus_message_read(call, "b", &runtime);
  if (result < 0) return result;
  manager.record("DisableUnitFiles" + names + (runtime ? " runtime" : " persistent"));
  if (manager.scenario == "refused")
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.AccessDenied", "Access denied");
  return sd_bus_reply_method_return(call, "a(sss)", 0);
}

int reload(sd_bus_message* call, void* userdata, sd_bus_error*) {
  managerOf(userdata).record("Reload");
  return sd_bus_reply_method_return(call, "");
}

int activeState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                sd_bus_error*) {
  Manager& manager = managerOf(userdata);
  manager.record("Get ActiveState " + manager.activeState);
  const std::string state = manager.activeState;
  if (manager.activeState == "deactivating" && --manager.deactivatingReads <= 0)
    manager.activeState = "inactive";
  return sd_bus_message_append(reply, "s", state.c_str());
}

int loadState(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
  Manager& manager = managerOf(userdata);
  const char* state = manager.scenario == "missing" ? "not-found" : "loaded";
  manager.record(std::string("Get LoadState ") + state);
  return sd_bus_message_append(reply, "s", state);
}

const sd_bus_vtable kManagerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("LoadUnit", "s", "o", loadUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("StopUnit", "ss", "o", stopUnit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisableUnitFiles", "asb", "a(sss)", disableUnitFiles, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Reload", "", "", reload, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kUnitTable[] = {SD_BUS_VTABLE_START(0),
                                    SD_BUS_PROPERTY("ActiveState", "s", activeState, 0, 0),
                                    SD_BUS_PROPERTY("LoadState", "s", loadState, 0, 0), SD_BUS_VTABLE_END};

int fail(const char* what, int result) {
  std::fprintf(stderr, "systemd_standin: %s: %s\n", what, std::strerror(-result));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: systemd_standin SCENARIO CALLS-FILE\n", stderr);
    return 2;
  }
  Manager manager;
  manager.scenario = argv[1];
  manager.activeState =
      manager.scenario == "stopped" || manager.scenario == "missing" ? "inactive" : "active";
  manager.calls = std::fopen(argv[2], "w");
  if (manager.calls == nullptr) return fail("cannot write the calls", -errno);

  sd_bus* bus = nullptr;
  int result = sd_bus_open_system(&bus);
  if (result < 0) return fail("cannot connect to the bus", result);
  result = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/systemd1",
                                    "org.freedesktop.systemd1.Manager", kManagerTable, &manager);
  if (result >= 0)
    result = sd_bus_add_object_vtable(bus, nullptr, kUnitObject, "org.freedesktop.systemd1.Unit", kUnitTable,
                                      &manager);
  if (result < 0) return fail("cannot serve the objects", result);
  result = sd_bus_request_name(bus, "org.freedesktop.systemd1", 0);
  if (result < 0) return fail("cannot own the name", result);
  std::puts("ready");
  std::fflush(stdout);

  // Until the bus goes, or the test ends the stand-in.
  for (;;) {
    result = sd_bus_process(bus, nullptr);
    if (result < 0) break;
    if (result > 0) continue;
    if (sd_bus_wait(bus, UINT64_MAX) < 0) break;
  }
  sd_bus_flush_close_unref(bus);
  std::fclose(manager.calls);
  return 0;
}
