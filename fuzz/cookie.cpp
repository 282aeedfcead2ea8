// Fuzzes the reading of the session id and the session key out of a browser's Cookie header, against the
// rule they follow: the cookies are the pairs between the ";", each named after the blanks that follow a
// ";"; the last pair of the cookie's exact name whose value begins with a digit wins, and the value runs as
// far as its digits go.
#include <climits>
#include <string>

#include "frontend/SessionCookie.h"
#include "fuzz/FuzzCheck.h"

namespace {

// The value of the last pair named name ("=" included) whose value begins with at least one of digits.
std::string lastValue(const std::string& cookies, const std::string& name, const char* digits) {
  std::string found;
  for (std::size_t pair = 0;;) {
    const std::size_t start = cookies.find_first_not_of(" \t", pair);
    const std::size_t end = cookies.find(';', pair);
    if (start != std::string::npos && (end == std::string::npos || start < end) &&
        cookies.compare(start, name.size(), name) == 0) {
      const std::size_t value = start + name.size();
      const std::size_t stop = cookies.find_first_not_of(digits, value);
      if (stop != value && value < cookies.size()) found = cookies.substr(value, stop - value);
    }
    if (end == std::string::npos) break;
    pair = end + 1;
  }
  return found;
}

int expectedId(const std::string& digits) {
  long id = 0;
  for (char digit : digits) {
    id = id * 10 + (digit - '0');
    if (id > INT_MAX) return 0;
  }
  return static_cast<int>(id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string cookies = fuzzText(data, size);
  // Computer names as gethostname gives them: a short one, and one with the "-" and "." a name may hold.
  for (const char* name : {"host", "web-1.example"}) {
    const String host(name);
    const int id = SessionCookie::sessionId(cookies.c_str(), host);
    fuzzCheck(id == expectedId(lastValue(cookies, std::string("MV_SES_ID_") + name + "=", "0123456789")),
              "the session id is the last cookie's digits");
    std::unique_ptr<String> key = SessionCookie::sessionKey(cookies.c_str(), host);
    const std::string expected =
        lastValue(cookies, std::string("MV_SES_KEY_") + name + "=", "0123456789abcdefABCDEF");
    fuzzCheck(expected.empty() ? key == nullptr : key != nullptr && expected == key->text(),
              "the session key is the last cookie's hexadecimal digits");
  }
  return 0;
}
