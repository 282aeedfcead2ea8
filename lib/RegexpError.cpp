// Reporting the faults of the regular expression engine.
#include "lib/RegexpError.h"

#include <unistd.h>

#include <cstdio>

#include "lib/Exception.h"
#include "lib/RegexpMatcher.h"
#include "lib/System.h"

void regexpFault(const char* text) { throw RegexpException(text); }

void regexpTooComplex() { throw RegexpTooComplexException(RegexpTooComplexText); }

void regexpError(const char* text) {
  std::fprintf(stderr, "regexp(3): %s", text);
  // Flush what the program has written so far, then end without running destructors: other threads may still
  // be using objects that exit() would destroy under them.
  System::flushStandardStreams();
  _exit(1);
}
