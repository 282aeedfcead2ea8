// The test for values that must not break a header line or a command line apart.
#include "frontend/HeaderText.h"

bool HeaderText::isClean(const char* text) {
  if (text == nullptr) return false;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c) {
    if (*c < 0x20 || *c == 0x7F) return false;
  }
  return true;
}
