// Name comparison of property lists.
#include "lib/PropertyList.h"

#include <cstring>

#include "lib/AsciiCase.h"

namespace property_list_detail {

bool namesEqual(const char* a, const char* b, int mode) {
  if (b == nullptr) b = "";
  if (mode != PropertyList<void>::IgnoreCase) return std::strcmp(a, b) == 0;
  // Only 'a' to 'z' fold: a name differing in an accented letter's case names another entry.
  while (*a != '\0' && *b != '\0') {
    if (asciiUpper(*a++) != asciiUpper(*b++)) return false;
  }
  return *a == *b;
}

}  // namespace property_list_detail
