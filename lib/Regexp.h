// Regular expressions with which every command line, environment line and cookie is recognised: a pattern is
// compiled once into a small node program and matched leftmost-first with backtracking; the parenthesised
// parts of a match come back in a RegexpMatch.
//
// A pattern that cannot be compiled, or a null subject, is a fault of the program: the text "regexp(3): " and
// the reason go to standard error and the process ends with status 1.
#ifndef MORVANE_LIB_REGEXP_H_
#define MORVANE_LIB_REGEXP_H_

#include <memory>

#include "lib/Object.h"
#include "lib/String.h"

struct RegexpProgram;

// The texts of the groups of one match. Slot i (0 to 8) holds the text of group i + 1; slot 9 is never
// filled. A slot whose group took no part, matched the empty text, or follows the first group that took no
// part is empty; no slot is ever null.
class RegexpMatch : public Object {
 public:
  static constexpr int Slots = 10;

  RegexpMatch(const RegexpMatch&) = delete;
  RegexpMatch& operator=(const RegexpMatch&) = delete;
  ~RegexpMatch() override;

  // The text of group index + 1; an empty text for an index outside 0 to 9. It belongs to this object.
  const char* get(int index) const;

 private:
  friend class Regexp;
  // starts and ends hold group 0 (the whole match) and groups 1 to 9; null where a group recorded nothing.
  RegexpMatch(const char* const* starts, const char* const* ends);

  // The copied group texts, each NUL-terminated, one after the other: in the object itself when they are
  // short (most lines are), otherwise from Memory::allocate.
  static constexpr int InlineBytes = 96;
  char inline_[InlineBytes];
  char* allocated_;
  const char* slots_[Slots];
};

class Regexp : public Object {
 public:
  // Compiles pattern at once; ends the process when it cannot be compiled (a null pattern included).
  explicit Regexp(const char* pattern);
  Regexp(const Regexp&) = delete;
  Regexp& operator=(const Regexp&) = delete;
  ~Regexp() override;

  const String& pattern() const { return pattern_; }

  // The groups of the leftmost match in subject, or null when the pattern matches nowhere in it. A null
  // subject ends the process. Several threads may match with one Regexp at once.
  std::unique_ptr<RegexpMatch> match(const char* subject) const;
  std::unique_ptr<RegexpMatch> match(const String& subject) const;

 private:
  String pattern_;
  std::unique_ptr<RegexpProgram> program_;
};

#endif  // MORVANE_LIB_REGEXP_H_
