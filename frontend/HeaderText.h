// Whether a value from outside may be placed into a header line or a command line of the protocol: one that
// holds a CR, an LF or another control character could start a line of its own, so it is not used at all.
#ifndef MORVANE_FRONTEND_HEADERTEXT_H_
#define MORVANE_FRONTEND_HEADERTEXT_H_

class HeaderText {
 public:
  // True when text holds no control character (below 0x20, or 0x7F); null is not clean.
  static bool isClean(const char* text);
};

#endif  // MORVANE_FRONTEND_HEADERTEXT_H_
