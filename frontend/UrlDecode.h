// Decoding of the name=value pieces of a query string or a posted form.
#ifndef MORVANE_FRONTEND_URLDECODE_H_
#define MORVANE_FRONTEND_URLDECODE_H_

#include <memory>

#include "lib/String.h"

// "+" becomes a blank and "%" with two hexadecimal digits after it (either case) that byte; every other byte
// is copied. A "%" always takes the two characters after it along: when they are not both hexadecimal digits
// the three characters decode to nothing. A decoded NUL ends the result.
std::unique_ptr<String> urlDecode(const String& text);

#endif  // MORVANE_FRONTEND_URLDECODE_H_
