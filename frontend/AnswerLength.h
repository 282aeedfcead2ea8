// Whether an answer that a front end relays came to its end: an answer that announces its length in a
// "Content-Length" header line (the connection server's media answers) and ends before that many bytes of
// body has been cut off, by a connection server that died or was killed mid-answer. The front end must then
// make the web server fail the response, never let it pass as a shorter complete one.
#ifndef MORVANE_FRONTEND_ANSWERLENGTH_H_
#define MORVANE_FRONTEND_ANSWERLENGTH_H_

#include <cstddef>
#include <memory>
#include <string>

#include "lib/String.h"

class AnswerLength {
 public:
  // bodyExpected false: the answer to a HEAD request, whose header lines announce the length of a body that
  // does not follow; such an answer is never short.
  explicit AnswerLength(bool bodyExpected = true) : bodyExpected_(bodyExpected) {}
  // Takes the next bytes of the answer as they are relayed.
  void take(const char* data, std::size_t length);
  // Whether the header lines have passed: from then on only the body's length counts.
  bool headerDone() const { return headerDone_; }
  // Counts length bytes of the body relayed without being seen (moved by the kernel); after headerDone().
  void takeBody(std::size_t length) { body_ += static_cast<long long>(length); }
  // True when the header lines announced a length and fewer body bytes than that have come.
  bool isShort() const;
  // What happened, for the error log: the body bytes that came and the length announced.
  std::unique_ptr<String> shortfall() const;

 private:
  void readHeader();
  // The length that the "Content-Length" line among header lines announces, or -1 for none.
  static long long announcedIn(const std::string& header);

  // The header lines seen so far, kept until the empty line that ends them.
  std::string header_;
  bool bodyExpected_;
  bool headerDone_ = false;
  long long announced_ = -1;
  long long body_ = 0;
};

#endif  // MORVANE_FRONTEND_ANSWERLENGTH_H_
