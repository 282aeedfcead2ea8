// Properties of one match that hold for every pattern and subject: the groups lie inside the subject, and the
// hints of the compiled program (first character, anchor, required literal) change only the speed, never the
// result.
#ifndef MORVANE_FUZZ_REGEXPORACLE_H_
#define MORVANE_FUZZ_REGEXPORACLE_H_

#include <cstring>
#include <memory>

#include "fuzz/FuzzCheck.h"
#include "lib/Exception.h"
#include "lib/RegexpMatcher.h"
#include "lib/RegexpProgram.h"

// The same program without its hints.
inline std::unique_ptr<RegexpProgram> withoutHints(const RegexpProgram& program) {
  auto plain = std::make_unique<RegexpProgram>();
  plain->code = std::make_unique<unsigned char[]>(program.size);
  std::memcpy(plain->code.get(), program.code.get(), program.size);
  plain->size = program.size;
  plain->groups = program.groups;
  return plain;
}

inline bool inside(const char* position, const char* subject, std::size_t length) {
  return position == nullptr || (position >= subject && position <= subject + length);
}

// Runs program on subject with the budget of baseSteps and checks the result; false when the match ran out of
// its budget.
inline bool checkedRun(const RegexpProgram& program, const char* subject, unsigned long baseSteps,
                       bool* matched, RegexpCaptures* captures) {
  try {
    *matched = runRegexp(&program, subject, captures, baseSteps);
  } catch (const RegexpTooComplexException&) {
    return false;
  } catch (const RegexpException& fault) {
    std::fprintf(stderr, "fault: %s\n", fault.message());
    fuzzCheck(false, "a compiled program runs without a fault");
  }
  if (!*matched) return true;
  const std::size_t length = std::strlen(subject);
  fuzzCheck(captures->starts[0] != nullptr && captures->ends[0] != nullptr, "a match has its whole extent");
  for (int group = 0; group < RegexpProgram::Groups; group++) {
    const char* start = captures->starts[group];
    const char* end = captures->ends[group];
    fuzzCheck(inside(start, subject, length) && inside(end, subject, length), "groups lie in the subject");
    fuzzCheck(start == nullptr || end == nullptr || start <= end, "a group ends where it starts or later");
    if (group > program.groups) {
      fuzzCheck(start == nullptr && end == nullptr, "no group beyond the pattern's");
    }
  }
  return true;
}

// Checks program on subject, with and without its hints.
inline void checkMatch(const RegexpProgram& program, const char* subject, unsigned long baseSteps) {
  bool matched;
  RegexpCaptures captures;
  if (!checkedRun(program, subject, baseSteps, &matched, &captures)) return;
  std::unique_ptr<RegexpProgram> plain = withoutHints(program);
  bool plainMatched;
  RegexpCaptures plainCaptures;
  if (!checkedRun(*plain, subject, baseSteps, &plainMatched, &plainCaptures)) return;
  fuzzCheck(matched == plainMatched, "hints do not change whether a pattern matches");
  if (!matched) return;
  for (int group = 0; group <= program.groups; group++) {
    fuzzCheck(captures.starts[group] == plainCaptures.starts[group] &&
                  captures.ends[group] == plainCaptures.ends[group],
              "hints do not change the groups of a match");
  }
}

#endif  // MORVANE_FUZZ_REGEXPORACLE_H_
