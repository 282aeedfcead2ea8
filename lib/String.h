// A growable, NUL-terminated 8-bit character string whose capacity grows in steps of 64 bytes. Its buffer
// comes from Memory::allocate, which throws CannotAllocateMemoryException instead of returning null.
#ifndef MORVANE_LIB_STRING_H_
#define MORVANE_LIB_STRING_H_

#include <memory>

#include "lib/Object.h"

class String : public Object {
 public:
  // Comparison modes of equals() and startsWith(); any value other than IgnoreCase compares exactly.
  static constexpr int CaseSensitive = 0;
  static constexpr int IgnoreCase = 1;

  String();
  explicit String(const char* text);  // a null text makes an empty string
  explicit String(int number);        // the decimal form
  String(const String& other);
  String(String&& other) noexcept;
  String& operator=(const String& other);
  String& operator=(String&& other) noexcept;
  ~String() override;

  const char* text() const { return buffer_; }
  int length() const { return length_; }
  int capacity() const { return capacity_; }

  // The character at pos, or '\0' at or past the end.
  char charAt(int pos) const;
  // The characters from index from (0 to length()) to the end.
  std::unique_ptr<String> substring(int from) const;

  String& append(char c);
  String& append(const char* text);
  String& append(const String& other);
  String& append(int number);

  // Empties the string and keeps its buffer.
  void clear();

  bool equals(const char* text, int mode = CaseSensitive) const;
  bool equals(const String& other, int mode = CaseSensitive) const;
  bool startsWith(const char* prefix, int mode = CaseSensitive) const;
  bool startsWith(const String& prefix, int mode = CaseSensitive) const;

  std::unique_ptr<String> replaceChar(char from, char to) const;
  int indexOf(char c) const;  // -1 when absent
  // The value of the leading digits by the C atol rules: blanks and a sign allowed, 0 when there are none.
  long toInt() const;

 private:
  void appendBytes(const char* bytes, int count);

  char* buffer_;
  int length_;
  int capacity_;
};

#endif  // MORVANE_LIB_STRING_H_
