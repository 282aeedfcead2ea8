// Session keys: 128 bits from the system's random source, written as 32 lowercase hex digits.
#ifndef MORVANE_CONND_RANDOMKEY_H_
#define MORVANE_CONND_RANDOMKEY_H_

#include <memory>

#include "lib/String.h"

class RandomKey {
 public:
  static constexpr int Bytes = 16;
  // A fresh key. Throws Exception when the random source cannot be read: a session is never given a key
  // that could be guessed.
  static std::unique_ptr<String> make();
};

#endif  // MORVANE_CONND_RANDOMKEY_H_
