// Helpers of the stream tests: an installation of the test's own, child processes and descriptor checks.
#ifndef MORVANE_LIB_TESTS_STREAMTESTSUPPORT_H_
#define MORVANE_LIB_TESTS_STREAMTESTSUPPORT_H_

#include <fcntl.h>

#include "lib/tests/OwnInstallation.h"
#include "testing/TestChild.h"

// The sanitizers check types with the help of descriptors of their own (a pipe per check), which a full
// descriptor table denies them; the tests that fill it run in the ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

inline bool isCloseOnExec(int descriptor) {
  int flags = fcntl(descriptor, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

inline bool isOpenDescriptor(int descriptor) { return fcntl(descriptor, F_GETFD) >= 0; }

#endif  // MORVANE_LIB_TESTS_STREAMTESTSUPPORT_H_
