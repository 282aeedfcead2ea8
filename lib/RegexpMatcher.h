// Runs a RegexpProgram against a subject. The subject is tried at each position from the left; at a position,
// alternatives are tried in the order written and repetitions take as much as they can and give it back one
// character at a time. The first complete success wins.
//
// Backtracking keeps its choices on a stack of its own rather than on the call stack, so no subject is too
// long to match.
#ifndef MORVANE_LIB_REGEXPMATCHER_H_
#define MORVANE_LIB_REGEXPMATCHER_H_

#include "lib/RegexpProgram.h"

// Group 0 (the whole match) and groups 1 to 9, as positions in the subject. A group that took no part in the
// match has null for both; a group inside a repetition holds its last pass.
struct RegexpCaptures {
  const char* starts[RegexpProgram::Groups];
  const char* ends[RegexpProgram::Groups];
};

// True when program matches somewhere in subject; captures then holds the groups of the leftmost match. A
// null program or subject, or a damaged program, ends the process through regexpError.
bool runRegexp(const RegexpProgram* program, const char* subject, RegexpCaptures* captures);

#endif  // MORVANE_LIB_REGEXPMATCHER_H_
