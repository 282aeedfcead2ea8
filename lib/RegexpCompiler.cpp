// The two-pass compiler of regular expressions: the first pass parses the pattern and only counts the bytes
// of its program, the second parses it again and writes the program into storage of exactly that size. Both
// passes run the same parser; only the emitting primitives know which pass they are in.
#include "lib/RegexpCompiler.h"

#include <cstring>
#include <new>

#include "lib/RegexpError.h"

namespace {

using Op = RegexpProgram::Op;

// What the parser knows about the text an expression can match.
constexpr int Worst = 0;     // nothing known
constexpr int HasWidth = 1;  // never matches the empty text
constexpr int Simple = 2;    // one node matching exactly one character: may be repeated by Star and Plus
constexpr int SpStart = 4;   // starts with "*" or "?": a match may begin almost anywhere

constexpr const char* Meta = "^$.[()|?+*\\";

bool isRepetition(char c) { return c == '*' || c == '+' || c == '?'; }

class Compiler {
 public:
  // Measures when code is null, emits into code otherwise.
  Compiler(const char* pattern, unsigned char* code) : parse_(pattern), code_(code) {}

  // Parses the whole pattern; returns what it knows about it (see the flags above).
  int compile() {
    byte(RegexpProgram::Marker);
    int flags;
    alternation(false, &flags);
    return flags;
  }

  std::size_t size() const { return size_; }
  // The number of groups the pattern opened.
  int groups() const { return groups_ - 1; }

 private:
  // Alternatives, either the whole pattern or the inside of a group ("(" already read).
  std::size_t alternation(bool group, int* flags) {
    *flags = HasWidth;
    int number = 0;
    std::size_t first = 0;
    if (group) {
      if (groups_ >= RegexpProgram::Groups) regexpFault("too many ()");
      number = groups_++;
      first = node(static_cast<unsigned char>(Op::Open + number));
    }
    bool haveFirst = group;
    for (bool more = true; more;) {
      int branchFlags;
      std::size_t alternative = branch(&branchFlags);
      if (haveFirst) {
        tail(first, alternative);
      } else {
        first = alternative;
        haveFirst = true;
      }
      if (!(branchFlags & HasWidth)) *flags &= ~HasWidth;
      *flags |= branchFlags & SpStart;
      more = *parse_ == '|';
      if (more) parse_++;
    }
    std::size_t ender = node(static_cast<unsigned char>(group ? Op::Close + number : +Op::End));
    tail(first, ender);
    // Every alternative, once matched, continues after the alternation.
    if (code_ != nullptr) {
      for (std::size_t alternative = first; alternative != 0; alternative = next(alternative)) {
        operandTail(alternative, ender);
      }
    }
    if (group) {
      if (*parse_++ != ')') regexpFault("unmatched ()");
    } else if (*parse_ != '\0') {
      regexpFault(*parse_ == ')' ? "unmatched ()" : "junk on end");
    }
    return first;
  }

  // One alternative: pieces up to "|", ")" or the end of the pattern.
  std::size_t branch(int* flags) {
    *flags = Worst;
    std::size_t result = node(Op::Branch);
    std::size_t last = 0;
    while (*parse_ != '\0' && *parse_ != '|' && *parse_ != ')') {
      int pieceFlags;
      std::size_t latest = piece(&pieceFlags);
      *flags |= pieceFlags & HasWidth;
      if (last == 0) {
        *flags |= pieceFlags & SpStart;
      } else {
        tail(last, latest);
      }
      last = latest;
    }
    if (last == 0) node(Op::Nothing);
    return result;
  }

  // An atom and the repetition after it. A simple atom repeated by "*" or "+" becomes one Star or Plus node;
  // anything else becomes a loop of branches: x* is (x, back to the start) or nothing; x+ is x, then (back to
  // x) or nothing; x? is x or nothing.
  std::size_t piece(int* flags) {
    int atomFlags;
    std::size_t result = atom(&atomFlags);
    char repetition = *parse_;
    if (!isRepetition(repetition)) {
      *flags = atomFlags;
      return result;
    }
    if (!(atomFlags & HasWidth) && repetition != '?') regexpFault("*+ operand could be empty");
    *flags = repetition != '+' ? (Worst | SpStart) : (Worst | HasWidth);

    if (repetition == '*' && (atomFlags & Simple)) {
      insert(Op::Star, result);
    } else if (repetition == '*') {
      insert(Op::Branch, result);
      operandTail(result, node(Op::Back));
      operandTail(result, result);
      tail(result, node(Op::Branch));
      tail(result, node(Op::Nothing));
    } else if (repetition == '+' && (atomFlags & Simple)) {
      insert(Op::Plus, result);
    } else if (repetition == '+') {
      std::size_t loop = node(Op::Branch);
      tail(result, loop);
      tail(node(Op::Back), result);
      tail(loop, node(Op::Branch));
      tail(result, node(Op::Nothing));
    } else {
      insert(Op::Branch, result);
      tail(result, node(Op::Branch));
      std::size_t after = node(Op::Nothing);
      tail(result, after);
      operandTail(result, after);
    }
    parse_++;
    if (isRepetition(*parse_)) regexpFault("nested *?+");
    return result;
  }

  std::size_t atom(int* flags) {
    *flags = Worst;
    switch (*parse_++) {
      case '^':
        return node(Op::Bol);
      case '$':
        return node(Op::Eol);
      case '.':
        *flags |= HasWidth | Simple;
        return node(Op::Any);
      case '[':
        *flags |= HasWidth | Simple;
        return bracket();
      case '(': {
        int groupFlags;
        std::size_t result = alternation(true, &groupFlags);
        *flags |= groupFlags & (HasWidth | SpStart);
        return result;
      }
      case '\0':
      case '|':
      case ')':
        // branch() stops before these; reaching them here means the parser itself is wrong.
        regexpFault("internal urp");
      case '?':
      case '+':
      case '*':
        regexpFault("?+* follows nothing");
      case '\\':
        if (*parse_ == '\0') regexpFault("trailing \\");
        *flags |= HasWidth | Simple;
        return literal(parse_++, 1);
      default: {
        parse_--;
        std::size_t length = std::strcspn(parse_, Meta);
        if (length == 0) regexpFault("internal disaster");
        // A repetition applies to the last character of a run only.
        if (length > 1 && isRepetition(parse_[length])) length--;
        *flags |= HasWidth;
        if (length == 1) *flags |= Simple;
        std::size_t result = literal(parse_, length);
        parse_ += length;
        return result;
      }
    }
  }

  // A bracket expression, "[" already read.
  std::size_t bracket() {
    unsigned char set[RegexpProgram::SetSize] = {};
    auto add = [&set](unsigned char c) { set[c >> 3] |= static_cast<unsigned char>(1 << (c & 7)); };
    bool negated = *parse_ == '^';
    if (negated) parse_++;
    if (*parse_ == ']' || *parse_ == '-') add(*parse_++);
    while (*parse_ != '\0' && *parse_ != ']') {
      if (*parse_ != '-') {
        add(*parse_++);
        continue;
      }
      parse_++;
      if (*parse_ == ']' || *parse_ == '\0') {
        add('-');
        continue;
      }
      // The start of the range is already a member.
      int from = static_cast<unsigned char>(parse_[-2]);
      int to = static_cast<unsigned char>(*parse_);
      if (from > to + 1) regexpFault("invalid [] range");
      for (int c = from + 1; c <= to; c++) add(static_cast<unsigned char>(c));
      parse_++;
    }
    if (*parse_ != ']') regexpFault("unmatched []");
    parse_++;
    if (negated) {
      for (unsigned char& bits : set) bits = static_cast<unsigned char>(~bits);
    }
    set[0] &= 0xFE;  // the end of the subject is never a member
    std::size_t result = node(Op::Set);
    bytes(set, sizeof set);
    return result;
  }

  std::size_t literal(const char* text, std::size_t length) {
    std::size_t result = node(Op::Exactly);
    // While measuring the length may exceed 16 bits; such a program is refused before anything is emitted.
    byte(static_cast<unsigned char>(length & 0xFF));
    byte(static_cast<unsigned char>((length >> 8) & 0xFF));
    bytes(text, length);
    byte('\0');
    return result;
  }

  // Emitting primitives. While measuring they only count.

  std::size_t node(unsigned char op) {
    std::size_t at = size_;
    if (code_ != nullptr) {
      code_[at] = op;
      code_[at + 1] = 0;
      code_[at + 2] = 0;
    }
    size_ += RegexpProgram::HeaderSize;
    return at;
  }

  void byte(unsigned char b) {
    if (code_ != nullptr) code_[size_] = b;
    size_++;
  }

  void bytes(const void* data, std::size_t count) {
    if (code_ != nullptr) std::memcpy(code_ + size_, data, count);
    size_ += count;
  }

  // Puts a node in front of the operand that starts at at (the last thing emitted).
  void insert(unsigned char op, std::size_t at) {
    if (code_ != nullptr) {
      std::memmove(code_ + at + RegexpProgram::HeaderSize, code_ + at, size_ - at);
      code_[at] = op;
      code_[at + 1] = 0;
      code_[at + 2] = 0;
    }
    size_ += RegexpProgram::HeaderSize;
  }

  std::size_t next(std::size_t at) const {
    unsigned offset = RegexpProgram::offset(code_ + at);
    if (offset == 0) return 0;
    return RegexpProgram::op(code_ + at) == Op::Back ? at - offset : at + offset;
  }

  // Points the last node of the chain that starts at chain to target.
  void tail(std::size_t chain, std::size_t target) {
    if (code_ == nullptr) return;
    std::size_t last = chain;
    for (std::size_t n = next(last); n != 0; n = next(last)) last = n;
    std::size_t offset = RegexpProgram::op(code_ + last) == Op::Back ? last - target : target - last;
    code_[last + 1] = static_cast<unsigned char>(offset & 0xFF);
    code_[last + 2] = static_cast<unsigned char>(offset >> 8);
  }

  // tail() on the operand of a Branch; nothing for other nodes.
  void operandTail(std::size_t at, std::size_t target) {
    if (code_ == nullptr || RegexpProgram::op(code_ + at) != Op::Branch) return;
    tail(at + RegexpProgram::HeaderSize, target);
  }

  const char* parse_;
  unsigned char* code_;
  std::size_t size_ = 0;
  int groups_ = 1;
};

// The hints: a pattern of one alternative that begins with a literal gives the first character of every
// match; one that begins with "^" is anchored; when it begins with a repetition, its longest literal outside
// groups is required of every subject.
void setHints(RegexpProgram* program, int flags) {
  const unsigned char* code = program->code.get();
  const unsigned char* first = code + 1;
  if (RegexpProgram::op(first + RegexpProgram::offset(first)) != Op::End) return;
  const unsigned char* scan = RegexpProgram::operand(first);
  if (RegexpProgram::op(scan) == Op::Exactly) {
    program->firstChar = static_cast<unsigned char>(RegexpProgram::literal(scan)[0]);
  } else if (RegexpProgram::op(scan) == Op::Bol) {
    program->anchored = true;
  }
  if (!(flags & SpStart)) return;
  std::size_t longest = 0;
  for (; scan != nullptr;) {
    if (RegexpProgram::op(scan) == Op::Exactly && RegexpProgram::literalLength(scan) >= longest) {
      program->mustContain = RegexpProgram::literal(scan);
      longest = RegexpProgram::literalLength(scan);
    }
    unsigned offset = RegexpProgram::offset(scan);
    scan = offset == 0 ? nullptr : scan + offset;  // no Back at the top level
  }
}

}  // namespace

std::unique_ptr<RegexpProgram> compileRegexp(const char* pattern) {
  if (pattern == nullptr) regexpFault("NULL argument");
  Compiler measure(pattern, nullptr);
  measure.compile();
  if (measure.size() >= RegexpProgram::MaxSize) regexpFault("regexp too big");

  auto program = std::make_unique<RegexpProgram>();
  program->code.reset(new (std::nothrow) unsigned char[measure.size()]);
  if (program->code == nullptr) regexpFault("out of space");
  program->size = measure.size();
  Compiler emit(pattern, program->code.get());
  int flags = emit.compile();
  program->groups = emit.groups();
  setHints(program.get(), flags);
  return program;
}
