// A fixed 1024-byte buffer that moves raw bytes through a stream.
#ifndef MORVANE_LIB_CHUNK_H_
#define MORVANE_LIB_CHUNK_H_

#include "lib/Object.h"

class Chunk : public Object {
 public:
  static constexpr int kCapacity = 1024;

  Chunk() : length_(0) {}

  char* data() { return data_; }
  const char* data() const { return data_; }
  int length() const { return length_; }
  // Clamped to 0 .. capacity(), so a chunk never claims bytes it does not have.
  void setLength(int length) { length_ = length < 0 ? 0 : (length > kCapacity ? kCapacity : length); }
  int capacity() const { return kCapacity; }

 private:
  int length_;
  char data_[kCapacity];
};

#endif  // MORVANE_LIB_CHUNK_H_
