// Case folding as every name comparison of the system does it: only the ASCII letters 'a' to 'z' and 'A' to
// 'Z' have a case; every other byte (an accented letter too) stands for itself, whatever the locale.
#ifndef MORVANE_LIB_ASCIICASE_H_
#define MORVANE_LIB_ASCIICASE_H_

inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

#endif  // MORVANE_LIB_ASCIICASE_H_
