// Counting a relayed answer against the length its header lines announce.
#include "frontend/AnswerLength.h"

#include "lib/AsciiCase.h"

namespace {

// Header lines longer than this together are no answer of the connection server; such an answer is
// relayed without a length check.
constexpr std::size_t kLongestHeader = 65536;
constexpr const char kLengthName[] = "content-length:";

// Needs at least one character after the colon; the size test also keeps the loop inside the line.
// Only the line is lowered, so the name itself must stay lower case.
bool startsWithLengthName(const std::string& line) {
  const std::size_t length = sizeof kLengthName - 1;
  if (line.size() <= length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (asciiLower(line[i]) != kLengthName[i]) return false;
  }
  return true;
}

}  // namespace

// Before the empty line has come, bytes gather in header_, as it may be split between two calls;
// afterwards they are only counted.
void AnswerLength::take(const char* data, std::size_t length) {
  if (headerDone_) {
    body_ += static_cast<long long>(length);
    return;
  }
  header_.append(data, length);
  readHeader();
}

void AnswerLength::readHeader() {
  std::size_t end = header_.find("\r\n\r\n");
  std::size_t separator = 4;
  // The earlier of the two endings wins, so a blank line inside the body is not taken for the
  // header's end.
  if (std::size_t bare = header_.find("\n\n");
      bare != std::string::npos && (end == std::string::npos || bare < end)) {
    end = bare;
    separator = 2;
  }
  if (end == std::string::npos) {
    if (header_.size() > kLongestHeader) {
      // With announced_ still -1, isShort() stays false whatever follows.
      headerDone_ = true;
      header_.clear();
    }
    return;
  }
  headerDone_ = true;
  // Body bytes may arrive with the header's last ones: "Content-Length: 10\r\n\r\nabc" has 25
  // bytes and end 18, so 25 - 18 - 4 = 3 are counted.
  body_ = static_cast<long long>(header_.size() - end - separator);
  announced_ = announcedIn(header_.substr(0, end));
  header_.clear();
}

long long AnswerLength::announcedIn(const std::string& header) {
  long long announced = -1;
  std::size_t lineStart = 0;
  while (lineStart < header.size()) {
    std::size_t lineEnd = header.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = header.size();
    const std::string line = header.substr(lineStart, lineEnd - lineStart);
    if (startsWithLengthName(line)) {
      const char* digits = line.c_str() + sizeof kLengthName - 1;
      while (*digits == ' ' || *digits == '\t') ++digits;
      long long value = 0;
      bool any = false;
      // Testing value before each multiplication keeps it below about 1.2e16, well within long
      // long.
      for (; *digits >= '0' && *digits <= '9' && value < (1LL << 50); ++digits, any = true)
        value = value * 10 + (*digits - '0');
      // A line without digits leaves the earlier result alone; of several lines with digits, the
      // last counts.
      if (any) announced = value;
    }
    lineStart = lineEnd + 1;
  }
  return announced;
}

bool AnswerLength::isShort() const {
  if (!bodyExpected_) return false;
  // An answer that ends inside its header lines is short of everything it announced there.
  if (!headerDone_) return announcedIn(header_) > 0;
  return announced_ >= 0 && body_ < announced_;
}

std::unique_ptr<String> AnswerLength::shortfall() const {
  const long long announced = headerDone_ ? announced_ : announcedIn(header_);
  std::string text = "the answer ended after " + std::to_string(body_) + " of the " +
                     std::to_string(announced) + " bytes it announced";
  return std::make_unique<String>(text.c_str());
}
