// Character memory from the C heap, which System::compactHeap gives back to the system.
#include "lib/Memory.h"

#include <cstdlib>

#include "lib/Exception.h"

char* Memory::allocate(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw CannotAllocateMemoryException();
  return static_cast<char*>(memory);
}

void Memory::release(void* memory) { std::free(memory); }
