// Memory for character data.
#include "lib/System.h"

#include <cstdlib>

#include "lib/Exception.h"

char* System::allocate(std::size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw CannotAllocateMemoryException();
  return static_cast<char*>(memory);
}

void System::release(void* memory) { std::free(memory); }
