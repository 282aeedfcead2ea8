// Decoding of the name=value pieces of a query string or a posted form.
#ifndef MORVANE_FRONTEND_URLDECODE_H_
#define MORVANE_FRONTEND_URLDECODE_H_

#include <memory>

#include "lib/String.h"

// "+" becomes a blank and "%" with the two characters after it one byte (a character that is no hexadecimal
// digit counts as 0); every other byte is copied. A decoded NUL ends the result.
std::unique_ptr<String> urlDecode(const String& text);

#endif  // MORVANE_FRONTEND_URLDECODE_H_
