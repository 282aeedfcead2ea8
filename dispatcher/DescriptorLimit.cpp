// The descriptor limit of the dispatcher and the sessions it leaves room for.
#include "dispatcher/DescriptorLimit.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>

int raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return INT_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // A hard limit above the kernel's nr_open cannot be reached; the soft one stays as it was then.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > static_cast<rlim_t>(INT_MAX)) return INT_MAX;
  return static_cast<int>(limit.rlim_cur);
}

int sessionsWithinDescriptors(int descriptorLimit, int poolSize) {
  const long room = static_cast<long>(descriptorLimit) - kDescriptorsBesideSessions - std::max(poolSize, 0);
  return static_cast<int>(std::clamp(room, 0L, static_cast<long>(INT_MAX)));
}
