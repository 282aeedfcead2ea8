// Services of the system every program needs: memory for character data (which throws instead of returning
// null) and, added as the programs need them, the installation folder, host name, dates, message texts and the
// event log.
#ifndef MORVANE_LIB_SYSTEM_H_
#define MORVANE_LIB_SYSTEM_H_

#include <cstddef>

class System {
 public:
  // size bytes for character data; throws CannotAllocateMemoryException when memory is exhausted.
  static char* allocate(std::size_t size);
  // Gives back what allocate returned; null is allowed.
  static void release(void* memory);
};

#endif  // MORVANE_LIB_SYSTEM_H_
