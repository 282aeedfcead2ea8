// The compiled form of a regular expression, shared by the compiler that writes it and the matcher that runs
// it.
//
// The program is a byte array: a marker byte, then nodes. A node is an opcode byte and a 16-bit offset to the
// next node (0 when there is none; counted backwards for Back, forwards otherwise), followed by its operand:
//   Exactly       a 16-bit length, the characters, a NUL
//   Set           a 32-byte bitmap of the characters it matches ('\0' never among them)
//   Star, Plus    the repeated node: Any, Set or a one-character Exactly (a "simple" node)
//   Branch        the first node of its alternative; the alternative's last node leads past the alternation
// Offsets are 16 bits wide, so a program must stay below MaxSize bytes.
#ifndef MORVANE_LIB_REGEXPPROGRAM_H_
#define MORVANE_LIB_REGEXPPROGRAM_H_

#include <cstddef>
#include <memory>

struct RegexpProgram {
  static constexpr unsigned char Marker = 0234;
  static constexpr std::size_t MaxSize = 32767;
  static constexpr int Groups = 10;  // group 0 (the whole match) and groups 1 to 9
  static constexpr std::size_t HeaderSize = 3;
  static constexpr std::size_t SetSize = 32;

  enum Op : unsigned char {
    End,         // the match succeeds
    Bol,         // the beginning of the subject
    Eol,         // the end of the subject
    Any,         // any one character
    Set,         // one character of the bitmap
    Exactly,     // the literal characters
    Branch,      // try the operand; on failure the next Branch of the chain
    Back,        // like Nothing, but leads backwards (the loop of a repetition)
    Nothing,     // the empty text
    Star,        // the operand zero or more times, as often as possible first
    Plus,        // the operand one or more times, as often as possible first
    Open = 20,   // Open + n: group n starts here (n 1 to 9)
    Close = 30,  // Close + n: group n ends here
  };

  std::unique_ptr<unsigned char[]> code;
  std::size_t size = 0;
  int groups = 0;  // groups 1 to groups occur in the pattern

  // Hints that change only the speed of a match.
  int firstChar = -1;                 // every match begins with this character; -1 when not known
  bool anchored = false;              // every match begins at the start of the subject
  const char* mustContain = nullptr;  // every match holds this literal (NUL-terminated, inside code)

  static unsigned char op(const unsigned char* node) { return node[0]; }
  static unsigned offset(const unsigned char* node) { return node[1] | (node[2] << 8); }
  static const unsigned char* operand(const unsigned char* node) { return node + HeaderSize; }
  static std::size_t literalLength(const unsigned char* node) { return node[3] | (node[4] << 8); }
  static const char* literal(const unsigned char* node) { return reinterpret_cast<const char*>(node + 5); }
  static bool inSet(const unsigned char* bitmap, unsigned char c) { return (bitmap[c >> 3] >> (c & 7)) & 1; }
};

#endif  // MORVANE_LIB_REGEXPPROGRAM_H_
