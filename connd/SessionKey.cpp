// Comparing session keys without giving away, by the time taken, how much of a guess was right.
#include "connd/SessionKey.h"

#include <cstring>

bool SessionKey::matches(const String* own, const char* given) {
  if (own == nullptr || given == nullptr || own->length() == 0) return false;
  const std::size_t ownLength = static_cast<std::size_t>(own->length());
  const std::size_t givenLength = std::strlen(given);
  unsigned difference = ownLength == givenLength ? 0 : 1;
  for (std::size_t i = 0; i < ownLength; ++i) {
    const unsigned char theirs = i < givenLength ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned char>(own->text()[i]) ^ theirs;
  }
  return difference == 0;
}
