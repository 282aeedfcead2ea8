// The backtracking matcher of compiled regular expressions.
//
// A choice (the next alternative of a Branch, or how many characters a Star or Plus gives back) is pushed on
// a stack when it is made; a failure pops the latest choice and resumes from it. Entering or leaving a group
// also pushes the group's previous position, so that a failure undoes it: what a group finally holds is what
// its last pass on the successful path recorded.
//
// Star and Plus repeat a node that matches one character, so they count the characters it matches in a loop
// and then give them back one at a time. Only positions where the rest of the pattern can start are retried:
// when the rest begins with a literal, only positions holding its first character.
//
// Every attempt, every choice made or taken back and every character a repetition scans is paid for from
// the match's budget of steps. Between two choices the matcher runs straight through the program, so the
// work of one match stays within its budget times the program's length.
#include "lib/RegexpMatcher.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "lib/RegexpError.h"

namespace {

using Op = RegexpProgram::Op;
using Program = RegexpProgram;

bool isOpen(unsigned char op) { return op > Op::Open && op < Op::Open + Program::Groups; }
bool isClose(unsigned char op) { return op > Op::Close && op < Op::Close + Program::Groups; }

struct Frame {
  enum Kind : unsigned char { Alternative, Repetition, RestoreStart, RestoreEnd };
  Kind kind;
  unsigned char group;  // RestoreStart, RestoreEnd
  const unsigned char*
      node;         // Alternative: the Branch to try next; Repetition: the node after the repetition
  const char* low;  // Alternative: where to try it; Repetition: the fewest characters; Restore: the old value
  const char* at;   // Repetition: the position tried last
};

// A stack of frames that lives on the call stack while it is small and moves to the heap when it grows.
class FrameStack {
 public:
  bool empty() const { return size_ == 0; }
  Frame& top() { return frames_[size_ - 1]; }
  void pop() { size_--; }
  void clear() { size_ = 0; }
  void push(const Frame& frame) {
    if (size_ == capacity_) grow();
    frames_[size_++] = frame;
  }

 private:
  void grow() {
    std::size_t capacity = capacity_ * 2;
    auto frames = std::make_unique<Frame[]>(capacity);
    std::memcpy(frames.get(), frames_, size_ * sizeof(Frame));
    heap_ = std::move(frames);
    frames_ = heap_.get();
    capacity_ = capacity;
  }

  static constexpr std::size_t LocalFrames = 64;
  Frame local_[LocalFrames];
  std::unique_ptr<Frame[]> heap_;
  Frame* frames_ = local_;
  std::size_t size_ = 0;
  std::size_t capacity_ = LocalFrames;
};

// What the character at a position must be for the rest of the pattern to have a chance to match there.
struct Continuation {
  enum Kind { Anything, Character, InSet, EndOfSubject, NotEnd };
  Kind kind = Anything;
  unsigned char character = 0;
  const unsigned char* set = nullptr;
};

class Matcher {
 public:
  Matcher(const Program& program, const char* subject, RegexpCaptures* captures, unsigned long baseSteps)
      : code_(program.code.get()),
        size_(program.size),
        groups_(std::clamp(program.groups, 0, Program::Groups - 1)),
        subject_(subject),
        captures_(captures),
        stepsLeft_(baseSteps) {
    if (size_ < 1 + Program::HeaderSize) regexpFault("corrupted pointers");
  }

  bool tryAt(const char* start);

 private:
  // The node after node, or null when node is the last one.
  const unsigned char* next(const unsigned char* node) const {
    std::size_t offset = Program::offset(node);
    if (offset == 0) return nullptr;
    std::size_t at = static_cast<std::size_t>(node - code_);
    if (Program::op(node) == Op::Back) {
      if (offset >= at) regexpFault("corrupted pointers");
      at -= offset;
    } else {
      at += offset;
    }
    if (at + Program::HeaderSize > size_) regexpFault("corrupted pointers");
    return code_ + at;
  }

  // How many characters from from the simple node matches in a row.
  static std::size_t repeat(const unsigned char* node, const char* from) {
    const char* p = from;
    switch (Program::op(node)) {
      case Op::Any:
        return std::strlen(from);
      case Op::Exactly: {
        char c = Program::literal(node)[0];
        while (*p == c && *p != '\0') p++;
        break;
      }
      case Op::Set: {
        const unsigned char* set = Program::operand(node);
        while (*p != '\0' && Program::inSet(set, static_cast<unsigned char>(*p))) p++;
        break;
      }
      default:
        regexpFault("internal foulup");
    }
    return static_cast<std::size_t>(p - from);
  }

  Continuation continuation(const unsigned char* node) const {
    Continuation result;
    // Nodes that match the empty text always succeed and say nothing about the character.
    while (node != nullptr &&
           (Program::op(node) == Op::Nothing || isOpen(Program::op(node)) || isClose(Program::op(node)))) {
      node = next(node);
    }
    if (node == nullptr) return result;
    // A Plus needs its node to match at least once.
    if (Program::op(node) == Op::Plus) node = Program::operand(node);
    switch (Program::op(node)) {
      case Op::Exactly:
        result.kind = Continuation::Character;
        result.character = static_cast<unsigned char>(Program::literal(node)[0]);
        break;
      case Op::Set:
        result.kind = Continuation::InSet;
        result.set = Program::operand(node);
        break;
      case Op::Eol:
        result.kind = Continuation::EndOfSubject;
        break;
      case Op::Any:
        result.kind = Continuation::NotEnd;
        break;
      default:
        break;
    }
    return result;
  }

  // The highest position from low to at (both included, low <= at) where the rest may match, or null. Every
  // position below at holds a repeated character, so only at may be the end of the subject.
  static const char* lastFit(const Continuation& rest, const char* low, const char* at) {
    switch (rest.kind) {
      case Continuation::Anything:
        return at;
      case Continuation::Character:
        return static_cast<const char*>(memrchr(low, rest.character, static_cast<std::size_t>(at - low) + 1));
      case Continuation::InSet:
        for (const char* p = at;; p--) {
          if (*p != '\0' && Program::inSet(rest.set, static_cast<unsigned char>(*p))) return p;
          if (p == low) return nullptr;
        }
      case Continuation::EndOfSubject:
        return *at == '\0' ? at : nullptr;
      case Continuation::NotEnd:
        if (*at != '\0') return at;
        return at == low ? nullptr : at - 1;
    }
    return nullptr;
  }

  void spend(std::size_t steps) {
    if (__builtin_expect(steps > stepsLeft_, 0)) extendBudget(steps);
    stepsLeft_ -= steps;
  }

  // The share of the budget that grows with the subject is added only when the base is used up: most
  // matches never need it, and need not measure the subject.
  __attribute__((noinline, cold)) void extendBudget(std::size_t steps) {
    if (!extended_) {
      extended_ = true;
      stepsLeft_ += RegexpStepsPerCharacter * std::strlen(subject_);
    }
    if (steps > stepsLeft_) regexpTooComplex();
  }

  // lastFit, paying for the positions it looks at.
  const char* fit(const Continuation& rest, const char* low, const char* at) {
    const char* found = lastFit(rest, low, at);
    spend(static_cast<std::size_t>(at - (found != nullptr ? found : low)) + 1);
    return found;
  }

  void record(Frame::Kind kind, int group, const char* position) {
    const char** slot = kind == Frame::RestoreStart ? &captures_->starts[group] : &captures_->ends[group];
    // Without a choice to return to, a failure ends the attempt and nothing needs undoing.
    if (!stack_.empty()) stack_.push({kind, static_cast<unsigned char>(group), nullptr, *slot, nullptr});
    *slot = position;
  }

  bool backtrack(const unsigned char** pc, const char** sp);

  const unsigned char* code_;
  std::size_t size_;
  int groups_;
  const char* subject_;
  RegexpCaptures* captures_;
  FrameStack stack_;
  std::size_t stepsLeft_;
  bool extended_ = false;
};

bool Matcher::tryAt(const char* start) {
  for (int group = 1; group <= groups_; group++) {
    captures_->starts[group] = nullptr;
    captures_->ends[group] = nullptr;
  }
  stack_.clear();
  spend(1);
  const unsigned char* pc = code_ + 1;
  const char* sp = start;
  for (;;) {
    if (pc == nullptr) regexpFault("corrupted pointers");
    unsigned char op = Program::op(pc);
    switch (op) {
      case Op::Bol:
        if (sp != subject_) goto fail;
        break;
      case Op::Eol:
        if (*sp != '\0') goto fail;
        break;
      case Op::Any:
        if (*sp == '\0') goto fail;
        sp++;
        break;
      case Op::Set:
        if (*sp == '\0' || !Program::inSet(Program::operand(pc), static_cast<unsigned char>(*sp))) goto fail;
        sp++;
        break;
      case Op::Exactly: {
        // The literal holds no NUL, so a mismatch stops the comparison at the end of the subject.
        const char* text = Program::literal(pc);
        std::size_t length = Program::literalLength(pc);
        for (std::size_t i = 0; i < length; i++) {
          if (sp[i] != text[i]) goto fail;
        }
        sp += length;
        break;
      }
      case Op::Nothing:
      case Op::Back:
        break;
      case Op::Branch: {
        spend(1);
        const unsigned char* alternative = next(pc);
        if (alternative != nullptr && Program::op(alternative) == Op::Branch) {
          stack_.push({Frame::Alternative, 0, alternative, sp, nullptr});
        }
        pc = Program::operand(pc);
        continue;
      }
      case Op::Star:
      case Op::Plus: {
        std::size_t count = repeat(Program::operand(pc), sp);
        spend(1 + count);
        std::size_t fewest = op == Op::Plus ? 1 : 0;
        if (count < fewest) goto fail;
        const unsigned char* after = next(pc);
        const char* low = sp + fewest;
        const char* at = fit(continuation(after), low, sp + count);
        if (at == nullptr) goto fail;
        if (at != low) stack_.push({Frame::Repetition, 0, after, low, at});
        pc = after;
        sp = at;
        continue;
      }
      case Op::End:
        captures_->starts[0] = start;
        captures_->ends[0] = sp;
        for (int group = groups_ + 1; group < Program::Groups; group++) {
          captures_->starts[group] = nullptr;
          captures_->ends[group] = nullptr;
        }
        return true;
      default:
        if (isOpen(op)) {
          record(Frame::RestoreStart, op - Op::Open, sp);
        } else if (isClose(op)) {
          record(Frame::RestoreEnd, op - Op::Close, sp);
        } else {
          regexpFault("memory corruption");
        }
        break;
    }
    pc = next(pc);
    continue;
  fail:
    if (!backtrack(&pc, &sp)) return false;
  }
}

bool Matcher::backtrack(const unsigned char** pc, const char** sp) {
  while (!stack_.empty()) {
    Frame& frame = stack_.top();
    switch (frame.kind) {
      case Frame::RestoreStart:
        captures_->starts[frame.group] = frame.low;
        stack_.pop();
        break;
      case Frame::RestoreEnd:
        captures_->ends[frame.group] = frame.low;
        stack_.pop();
        break;
      case Frame::Alternative:
        spend(1);
        *pc = frame.node;
        *sp = frame.low;
        stack_.pop();
        return true;
      case Frame::Repetition: {
        const char* at = fit(continuation(frame.node), frame.low, frame.at - 1);
        if (at == nullptr) {
          stack_.pop();
          break;
        }
        *pc = frame.node;
        *sp = at;
        if (at == frame.low) {
          stack_.pop();  // the last way to give back
        } else {
          frame.at = at;
        }
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool runRegexp(const RegexpProgram* program, const char* subject, RegexpCaptures* captures,
               unsigned long baseSteps) {
  if (program == nullptr || subject == nullptr) regexpFault("NULL parameter");
  if (program->code == nullptr || program->size == 0 || program->code[0] != Program::Marker) {
    regexpFault("corrupted program");
  }
  if (program->mustContain != nullptr && std::strstr(subject, program->mustContain) == nullptr) return false;

  Matcher matcher(*program, subject, captures, baseSteps);
  if (program->anchored) return matcher.tryAt(subject);
  if (program->firstChar > 0) {
    for (const char* s = std::strchr(subject, program->firstChar); s != nullptr;
         s = std::strchr(s + 1, program->firstChar)) {
      if (matcher.tryAt(s)) return true;
    }
    return false;
  }
  for (const char* s = subject;; s++) {
    if (matcher.tryAt(s)) return true;
    if (*s == '\0') return false;
  }
}
