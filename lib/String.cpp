// String growth, comparison and conversion. Built twice: the servers' build treats an empty string as equal
// to "" and to null; the administration tools' build (MORVANE_TOOLS_BUILD) only to null.
#include "lib/String.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/AsciiCase.h"
#include "lib/Memory.h"

namespace {

// Keeps text in a buffer owned by the String, with its length stored and a NUL kept behind the
// last character, so that text() can go to C functions. Appending text goes through appendBytes,
// which sizes the buffer in one go; single characters have their own growth path. Assignment and
// move work by swapping the three fields, so a buffer has one owner at a time. Comparisons reach
// bytesEqual only after the lengths are checked.
constexpr int kStep = 64;

// The smallest multiple of the step strictly greater than n.
int capacityFor(int n) { return ((n + kStep) / kStep) * kStep; }

bool bytesEqual(const char* a, const char* b, int count, int mode) {
  if (mode != String::IgnoreCase) return std::memcmp(a, b, count) == 0;
  for (int i = 0; i < count; ++i) {
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

String::String() : buffer_(Memory::allocate(kStep)), length_(0), capacity_(kStep) { buffer_[0] = '\0'; }

String::String(const char* text) : String() {
  if (text != nullptr) append(text);
}

String::String(int number) : String() { append(number); }

String::String(const String& other)
    : buffer_(Memory::allocate(capacityFor(other.length_))),
      length_(other.length_),
      capacity_(capacityFor(other.length_)) {
  std::memcpy(buffer_, other.buffer_, length_ + 1);
}

// Delegates to the default constructor, so the moved-from string receives a valid empty buffer and
// can be used or destroyed as usual.
String::String(String&& other) noexcept : String() {
  std::swap(buffer_, other.buffer_);
  std::swap(length_, other.length_);
  std::swap(capacity_, other.capacity_);
}

String& String::operator=(const String& other) {
  if (this != &other) {
    // The copy is made before anything changes, so a failed allocation leaves this string as it
    // was; the destructor of copy then releases the old buffer.
    String copy(other);
    std::swap(buffer_, copy.buffer_);
    std::swap(length_, copy.length_);
    std::swap(capacity_, copy.capacity_);
  }
  return *this;
}

String& String::operator=(String&& other) noexcept {
  std::swap(buffer_, other.buffer_);
  std::swap(length_, other.length_);
  std::swap(capacity_, other.capacity_);
  return *this;
}

String::~String() { Memory::release(buffer_); }

char String::charAt(int pos) const { return (pos >= 0 && pos < length_) ? buffer_[pos] : '\0'; }

std::unique_ptr<String> String::substring(int from) const {
  // Clamped, so an index past the end yields an empty string and a negative one the whole text.
  if (from < 0) from = 0;
  if (from > length_) from = length_;
  return std::make_unique<String>(buffer_ + from);
}

void String::appendBytes(const char* bytes, int count) {
  // The 1 is for the NUL: in a 64-byte buffer 63 characters still fit, and a 64th makes
  // capacityFor(64) give 128.
  if (capacity_ < length_ + count + 1) {
    // The old buffer is released only after the copy: bytes may point into it.
    int newCapacity = capacityFor(length_ + count);
    char* grown = Memory::allocate(newCapacity);
    std::memcpy(grown, buffer_, length_);
    std::memcpy(grown + length_, bytes, count);
    Memory::release(buffer_);
    buffer_ = grown;
    capacity_ = newCapacity;
  } else {
    std::memmove(buffer_ + length_, bytes, count);
  }
  length_ += count;
  buffer_[length_] = '\0';
}

String& String::append(char c) {
  // Room is needed for the new character and the NUL behind it, so a 64-byte buffer grows when it
  // already holds 63 characters.
  if (length_ + 1 >= capacity_) {
    // One character at a time grows by exactly one step.
    char* grown = Memory::allocate(capacity_ + kStep);
    std::memcpy(grown, buffer_, length_ + 1);
    Memory::release(buffer_);
    buffer_ = grown;
    capacity_ += kStep;
  }
  buffer_[length_++] = c;
  buffer_[length_] = '\0';
  return *this;
}

String& String::append(const char* text) {
  if (text != nullptr) appendBytes(text, static_cast<int>(std::strlen(text)));
  return *this;
}

String& String::append(const String& other) {
  appendBytes(other.buffer_, other.length_);
  return *this;
}

String& String::append(int number) {
  if (number == 0) return append('0');
  // Work on the magnitude as a long long so that the most negative int has one too.
  long long magnitude = number;
  if (magnitude < 0) {
    append('-');
    magnitude = -magnitude;
  }
  char digits[24];
  int count = 0;
  // The digits come out lowest first, 120 as '0', '2', '1', and are therefore appended from the
  // back of the array.
  while (magnitude > 0) {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  while (count > 0) append(digits[--count]);
  return *this;
}

void String::clear() {
  length_ = 0;
  buffer_[0] = '\0';
}

bool String::equals(const char* text, int mode) const {
  if (text == nullptr) return length_ == 0;
#ifdef MORVANE_TOOLS_BUILD
  // In this build two empty strings are unequal too, because the other overload passes text(),
  // which is not null.
  if (length_ == 0) return false;
#endif
  int textLength = static_cast<int>(std::strlen(text));
  return textLength == length_ && bytesEqual(buffer_, text, length_, mode);
}

bool String::equals(const String& other, int mode) const { return equals(other.text(), mode); }

bool String::startsWith(const char* prefix, int mode) const {
  // An empty string starts with null alone, not even with "", whereas a string that holds text
  // starts with both.
  if (length_ == 0) return prefix == nullptr;
  if (prefix == nullptr) return true;
  int prefixLength = static_cast<int>(std::strlen(prefix));
  return prefixLength <= length_ && bytesEqual(buffer_, prefix, prefixLength, mode);
}

bool String::startsWith(const String& prefix, int mode) const { return startsWith(prefix.text(), mode); }

std::unique_ptr<String> String::replaceChar(char from, char to) const {
  auto result = std::make_unique<String>(*this);
  for (int i = 0; i < result->length_; ++i) {
    if (result->buffer_[i] == from) result->buffer_[i] = to;
  }
  return result;
}

int String::indexOf(char c) const {
  const void* hit = std::memchr(buffer_, c, length_);
  return hit == nullptr ? -1 : static_cast<int>(static_cast<const char*>(hit) - buffer_);
}

long String::toInt() const { return std::atol(buffer_); }
