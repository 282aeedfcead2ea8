// The limits of one request, read from the front end's settings.
#include "frontend/RequestLimits.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

long valueOf(const SettingLookup& lookup, const RequestLimitSetting& setting) {
  const char* text = lookup(setting.name);
  if (text == nullptr || *text == '\0') return setting.defaultValue;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value <= 0) return setting.defaultValue;
  return value;
}

[[noreturn]] void refuse(const RequestLimitSetting& setting, long limit) {
  std::string message = "the request brings more than " + std::to_string(limit) + " (" + setting.name + ")";
  throw RequestTooLargeException(message.c_str());
}

}  // namespace

RequestLimits::RequestLimits(const SettingLookup& setting)
    : maxRequestBytes_(valueOf(setting, kMaxRequestBytes)),
      maxVariables_(valueOf(setting, kMaxVariables)),
      maxValueBytes_(valueOf(setting, kMaxValueBytes)) {}

// The cast keeps the limit's value, as valueOf and the defaults yield only positive numbers;
// exactly the limit still passes.
void RequestLimits::checkRequestBytes(std::size_t bytes) const {
  if (bytes > static_cast<std::size_t>(maxRequestBytes_)) refuse(kMaxRequestBytes, maxRequestBytes_);
}

void RequestLimits::countPair(std::size_t nameBytes, std::size_t valueBytes) {
  // Counted before the test: with a limit of 1000 the 1000th pair passes and the 1001st throws.
  // Nothing resets pairs_, so each request needs its own object.
  if (++pairs_ > maxVariables_) refuse(kMaxVariables, maxVariables_);
  const auto longest = static_cast<std::size_t>(maxValueBytes_);
  if (nameBytes > longest || valueBytes > longest) refuse(kMaxValueBytes, maxValueBytes_);
}
