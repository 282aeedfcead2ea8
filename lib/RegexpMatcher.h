// Runs a RegexpProgram against a subject. The subject is tried at each position from the left; at a position,
// alternatives are tried in the order written and repetitions take as much as they can and give it back one
// character at a time. The first complete success wins.
//
// Backtracking keeps its choices on a stack of its own rather than on the call stack, so no subject is too
// long to match. What a match may cost is bounded instead: every attempt at a position, every choice made or
// taken back and every character a repetition scans is a step, and one match may take RegexpBaseSteps and
// RegexpStepsPerCharacter for each character of the subject. That is far more than any pattern needs whose
// matching time grows with the subject's length alone, and it stops in milliseconds the patterns that
// backtrack without bound (nested repetitions such as "^(.+)*=" on a subject without "=").
#ifndef MORVANE_LIB_REGEXPMATCHER_H_
#define MORVANE_LIB_REGEXPMATCHER_H_

#include "lib/RegexpProgram.h"

// Group 0 (the whole match) and groups 1 to 9, as positions in the subject. A group that took no part in the
// match has null for both; a group inside a repetition holds its last pass.
struct RegexpCaptures {
  const char* starts[RegexpProgram::Groups];
  const char* ends[RegexpProgram::Groups];
};

// The budget of one match, in steps. The base covers the quadratic work of the environment line pattern on
// the longest line an environment file may hold: a name, "=" and 2000 blanks cost it about 4 million steps.
constexpr unsigned long RegexpBaseSteps = 1ul << 23;
constexpr unsigned long RegexpStepsPerCharacter = 64;

// The message of the RegexpTooComplexException thrown when a match runs out of its budget.
constexpr const char* RegexpTooComplexText = "pattern too complex for the subject";

// True when program matches somewhere in subject; captures then holds the groups of the leftmost match. A
// match that would take more than its budget (baseSteps and RegexpStepsPerCharacter for each character)
// throws RegexpTooComplexException; a null program or subject, or a damaged program, throws RegexpException
// with the reason as its message. Regexp matches with the base RegexpBaseSteps; a program that tries many
// patterns it did not write may give up sooner.
bool runRegexp(const RegexpProgram* program, const char* subject, RegexpCaptures* captures,
               unsigned long baseSteps = RegexpBaseSteps);

#endif  // MORVANE_LIB_REGEXPMATCHER_H_
