// The secret that a private session's requests present beside the session id, which anyone can guess.
#ifndef MORVANE_CONND_SESSIONKEY_H_
#define MORVANE_CONND_SESSIONKEY_H_

#include "lib/String.h"

class SessionKey {
 public:
  // Whether given is exactly own; the time taken does not depend on where they differ. A missing key on
  // either side never matches.
  static bool matches(const String* own, const char* given);
};

#endif  // MORVANE_CONND_SESSIONKEY_H_
