// Memory for character data, at the bottom of the library: every String buffer comes from here. allocate
// throws CannotAllocateMemoryException instead of returning null, so that no caller has to test for it.
#ifndef MORVANE_LIB_MEMORY_H_
#define MORVANE_LIB_MEMORY_H_

#include <cstddef>

namespace Memory {

// size bytes (at least one, even for 0); throws CannotAllocateMemoryException when memory is exhausted.
char* allocate(std::size_t size);
// Gives back what allocate returned; null is allowed.
void release(void* memory);

}  // namespace Memory

#endif  // MORVANE_LIB_MEMORY_H_
