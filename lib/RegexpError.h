// How the regular expression engine reports its faults. The compiler and the matcher throw them, out of line
// so that the paths that cannot fail stay small; Regexp, which the system matches with, ends the process on
// them, since every pattern of the system is a fixed text of the program and a fault is a bug.
#ifndef MORVANE_LIB_REGEXPERROR_H_
#define MORVANE_LIB_REGEXPERROR_H_

// Throws RegexpException with text, one of the engine's fault texts, as its message.
[[noreturn]] void regexpFault(const char* text);
// Throws RegexpTooComplexException with RegexpTooComplexText as its message.
[[noreturn]] void regexpTooComplex();

// Writes "regexp(3): " and text to standard error, without a newline, and ends the process with status 1.
[[noreturn]] void regexpError(const char* text);

#endif  // MORVANE_LIB_REGEXPERROR_H_
