// systemd's manager and unit objects over sd-bus.
#include "lib/platform/servicemanager/ServiceManagerBus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Asks systemd over D-Bus to load, inspect, stop and disable units. connect opens the bus and
// hands it to the object it returns, whose destructor closes it. findUnit turns a unit name into
// the object path that activeState needs, while stopUnit and disableUnit take the name itself.
// Errors and replies sit in small owning classes, so each return path frees them, and failures are
// passed on as a ServiceManagerError.
constexpr char kManagerService[] = "org.freedesktop.systemd1";
constexpr char kManagerObject[] = "/org/freedesktop/systemd1";
constexpr char kManagerInterface[] = "org.freedesktop.systemd1.Manager";
constexpr char kUnitInterface[] = "org.freedesktop.systemd1.Unit";

// An sd_bus_error that frees itself.
class BusError {
 public:
  BusError() = default;
  ~BusError() { sd_bus_error_free(&error_); }
  BusError(const BusError&) = delete;
  BusError& operator=(const BusError&) = delete;

  sd_bus_error* get() { return &error_; }

  // Fills in *error from the call's result and, when the peer answered with an error, its name and text.
  bool fail(int result, ServiceManagerError* error) {
    // Expects a negative result. An error the peer sent is mapped to an errno value; without one,
    // as when the connection fails locally, the negated result is the code, so -ETIMEDOUT becomes
    // ETIMEDOUT. The constant false lets callers return this call directly.
    error->code = sd_bus_error_is_set(&error_) ? sd_bus_error_get_errno(&error_) : -result;
    if (error->code == 0) error->code = -result;
    error->text = error_.message != nullptr ? error_.message : std::strerror(error->code);
    return false;
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// An answer that frees itself.
class BusMessage {
 public:
  BusMessage() = default;
  ~BusMessage() { sd_bus_message_unref(message_); }
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;

  // A call writes its reply straight into the pointer without releasing an older one, so each call
  // needs a fresh BusMessage.
  sd_bus_message** out() { return &message_; }
  sd_bus_message* get() const { return message_; }

 private:
  sd_bus_message* message_ = nullptr;
};

// For failures without a peer's error to quote, such as opening the bus or decoding a reply.
bool readFailure(int result, ServiceManagerError* error) {
  error->code = -result;
  error->text = std::strerror(-result);
  return false;
}

std::string propertyOf(sd_bus* bus, const std::string& object, const char* name, BusError* busError,
                       int* result) {
  char* value = nullptr;
  *result = sd_bus_get_property_string(bus, kManagerService, object.c_str(), kUnitInterface, name,
                                       busError->get(), &value);
  // sd-bus allocates the string and leaves freeing it to the caller. A failed read gives an empty
  // text too, so callers must test *result before using it.
  std::string text = value != nullptr ? value : "";
  std::free(value);
  return text;
}

}  // namespace

std::unique_ptr<ServiceManagerBus> ServiceManagerBus::connect(ServiceManagerError* error) {
  sd_bus* bus = nullptr;
  int result = sd_bus_open_system(&bus);
  if (result < 0) {
    readFailure(result, error);
    return nullptr;
  }
  return std::unique_ptr<ServiceManagerBus>(new ServiceManagerBus(bus));
}

ServiceManagerBus::ServiceManagerBus(sd_bus* bus) : bus_(bus) {}

// Messages still queued are sent out before the connection closes.
ServiceManagerBus::~ServiceManagerBus() { sd_bus_flush_close_unref(bus_); }

bool ServiceManagerBus::findUnit(const char* unit, std::string* object, ServiceManagerError* error) {
  BusError busError;
  BusMessage reply;
  // LoadUnit also answers for a unit that is not in memory yet, where GetUnit would fail.
  int result = sd_bus_call_method(bus_, kManagerService, kManagerObject, kManagerInterface, "LoadUnit",
                                  busError.get(), reply.out(), "s", unit);
  if (result < 0) return busError.fail(result, error);
  // The string read here belongs to reply and dies with it, which is why the path is copied into
  // *object before returning.
  const char* path = nullptr;
  result = sd_bus_message_read(reply.get(), "o", &path);
  if (result < 0) return readFailure(result, error);
  // The manager answers for any name, with a unit that stands for the missing file.
  std::string loadState = propertyOf(bus_, path, "LoadState", &busError, &result);
  if (result < 0) return busError.fail(result, error);
  // To the bus this is a successful answer, so the error is made up here; *object stays untouched.
  if (loadState == "not-found") {
    error->code = ENOENT;
    error->text = std::string("Unit ") + unit + " could not be found.";
    return false;
  }
  *object = path;
  return true;
}

bool ServiceManagerBus::activeState(const std::string& object, std::string* state,
                                    ServiceManagerError* error) {
  BusError busError;
  int result = 0;
  std::string value = propertyOf(bus_, object, "ActiveState", &busError, &result);
  if (result < 0) return busError.fail(result, error);
  *state = value;
  return true;
}

bool ServiceManagerBus::stopUnit(const char* unit, ServiceManagerError* error) {
  BusError busError;
  BusMessage reply;
  int result = sd_bus_call_method(bus_, kManagerService, kManagerObject, kManagerInterface, "StopUnit",
                                  busError.get(), reply.out(), "ss", unit, "replace");
  // The reply names the queued job and is not read. Success means the job was accepted, not that
  // the unit has stopped; activeState shows that later.
  if (result < 0) return busError.fail(result, error);
  return true;
}

bool ServiceManagerBus::disableUnit(const char* unit, ServiceManagerError* error) {
  BusError busError;
  // After "asb" come the array's length, its single string and the runtime flag, which is false.
  BusMessage reply;
  // Links in /etc, not the runtime ones of /run.
  int result = sd_bus_call_method(bus_, kManagerService, kManagerObject, kManagerInterface,
                                  "DisableUnitFiles", busError.get(), reply.out(), "asb", 1, unit, 0);
  if (result < 0) return busError.fail(result, error);
  // The second call gets its own error and reply, so the first reply is not overwritten and lost.
  // If only the reload fails, the result is false although the links are already gone.
  BusError reloadError;
  BusMessage reloaded;
  result = sd_bus_call_method(bus_, kManagerService, kManagerObject, kManagerInterface, "Reload",
                              reloadError.get(), reloaded.out(), "");
  if (result < 0) return reloadError.fail(result, error);
  return true;
}
