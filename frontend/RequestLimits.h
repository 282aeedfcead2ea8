// What one request may bring to a front end: the size of its data, the number of its variables and the size
// of one name or value. Every front end checks a request against these before it decodes or sends anything,
// so that one request cannot hold a CPU or the memory of the web server's machine for long.
//
// The limits are settings of the front end's process environment, which the web server's configuration sets
// (lighttpd: setenv.add-environment; Apache: SetEnv). A value that is no positive number gives the default.
//
//   MORVANE_MAX_REQUEST_BYTES  bytes of a query string or a posted form. Default 1048576 (1 MiB).
//   MORVANE_MAX_VARIABLES      name=value pairs of one request. Default 1000.
//   MORVANE_MAX_VALUE_BYTES    bytes of one name or one value, before decoding. Default 262144 (256 KiB).
#ifndef MORVANE_FRONTEND_REQUESTLIMITS_H_
#define MORVANE_FRONTEND_REQUESTLIMITS_H_

#include <cstddef>

#include "frontend/SettingLookup.h"
#include "lib/Exception.h"

// A request that brings more than a limit allows; the message says which limit.
class RequestTooLargeException : public Exception {
 public:
  explicit RequestTooLargeException(const char* message = nullptr) : Exception(message) {
    setName("RequestTooLargeException");
  }
};

// A request whose framing cannot be read (a body length that is no plain number); the message says what.
class MalformedRequestException : public Exception {
 public:
  explicit MalformedRequestException(const char* message = nullptr) : Exception(message) {
    setName("MalformedRequestException");
  }
};

struct RequestLimitSetting {
  const char* name;
  long defaultValue;
};

inline constexpr RequestLimitSetting kMaxRequestBytes{"MORVANE_MAX_REQUEST_BYTES", 1048576};
inline constexpr RequestLimitSetting kMaxVariables{"MORVANE_MAX_VARIABLES", 1000};
inline constexpr RequestLimitSetting kMaxValueBytes{"MORVANE_MAX_VALUE_BYTES", 262144};

class RequestLimits {
 public:
  // The limits as the settings give them now; by default the process environment's.
  explicit RequestLimits(const SettingLookup& setting = processSetting);

  long maxRequestBytes() const { return maxRequestBytes_; }
  long maxVariables() const { return maxVariables_; }
  long maxValueBytes() const { return maxValueBytes_; }

  // Throws RequestTooLargeException when a request's data of bytes is more than a request may bring.
  void checkRequestBytes(std::size_t bytes) const;
  // Counts one name=value pair of a request; throws RequestTooLargeException when it is one more than a
  // request may bring, or when its name or value is longer than one may be.
  void countPair(std::size_t nameBytes, std::size_t valueBytes);

 private:
  long maxRequestBytes_;
  long maxVariables_;
  long maxValueBytes_;
  long pairs_ = 0;
};

#endif  // MORVANE_FRONTEND_REQUESTLIMITS_H_
