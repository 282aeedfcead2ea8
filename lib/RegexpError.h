// How Regexp reports a fault of the engine: every pattern of the system is a fixed text of the program, so a
// pattern that does not compile (or a broken program or subject) is a bug that ends the process.
#ifndef MORVANE_LIB_REGEXPERROR_H_
#define MORVANE_LIB_REGEXPERROR_H_

// Writes "regexp(3): " and text to standard error, without a newline, and ends the process with status 1.
[[noreturn]] void regexpError(const char* text);

#endif  // MORVANE_LIB_REGEXPERROR_H_
