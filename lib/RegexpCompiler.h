// Compiles the text of a regular expression into a RegexpProgram.
//
// Syntax: a pattern is branches separated by "|"; a branch is pieces one after the other; a piece is an atom,
// optionally followed by "*", "+" or "?"; an atom is a group in parentheses, a bracket expression, ".", "^"
// (the beginning of the subject), "$" (its end), a backslash and any character (that character), or any other
// single character. At most nine groups.
#ifndef MORVANE_LIB_REGEXPCOMPILER_H_
#define MORVANE_LIB_REGEXPCOMPILER_H_

#include <memory>

#include "lib/RegexpProgram.h"

// The program of pattern. A pattern that does not compile (a null one included) throws RegexpException with
// the reason as its message.
std::unique_ptr<RegexpProgram> compileRegexp(const char* pattern);

#endif  // MORVANE_LIB_REGEXPCOMPILER_H_
