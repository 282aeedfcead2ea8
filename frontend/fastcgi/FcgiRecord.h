// The FastCGI 1.0 record layer: a web server and the FastCGI front end exchange records (an 8-byte header
// with version, type, request id and the lengths of content and padding, then the content and the padding)
// and the name-value pairs that PARAMS and GET_VALUES records carry. The reader takes what the connection
// brings in pieces of any size and hands out whole records; nothing it is given can make it hold more than
// one record and the piece it was given last.
#ifndef MORVANE_FRONTEND_FASTCGI_FCGIRECORD_H_
#define MORVANE_FRONTEND_FASTCGI_FCGIRECORD_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/Exception.h"

namespace fcgi {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderLength = 8;
constexpr std::size_t kMaxContentLength = 65535;

// Record types.
constexpr std::uint8_t kBeginRequest = 1;
constexpr std::uint8_t kAbortRequest = 2;
constexpr std::uint8_t kEndRequest = 3;
constexpr std::uint8_t kParams = 4;
constexpr std::uint8_t kStdin = 5;
constexpr std::uint8_t kStdout = 6;
constexpr std::uint8_t kStderr = 7;
constexpr std::uint8_t kData = 8;
constexpr std::uint8_t kGetValues = 9;
constexpr std::uint8_t kGetValuesResult = 10;
constexpr std::uint8_t kUnknownType = 11;

// The role of BEGIN_REQUEST that this front end plays, and its one flag.
constexpr std::uint16_t kResponder = 1;
constexpr std::uint8_t kKeepConnection = 1;

// The protocol status of END_REQUEST.
constexpr std::uint8_t kRequestComplete = 0;
constexpr std::uint8_t kCannotMultiplex = 1;
constexpr std::uint8_t kOverloaded = 2;
constexpr std::uint8_t kUnknownRole = 3;

// Bytes that are no FastCGI record: the connection cannot be read on.
class ProtocolException : public Exception {
 public:
  explicit ProtocolException(const char* message = nullptr) : Exception(message) {
    setName("FastCgiProtocolException");
  }
};

struct Record {
  std::uint8_t type = 0;
  std::uint16_t requestId = 0;
  std::string content;
};

// The body of BEGIN_REQUEST.
struct BeginRequest {
  std::uint16_t role = 0;
  std::uint8_t flags = 0;
};

class RecordReader {
 public:
  // Appends size bytes that came from the connection.
  void take(const char* data, std::size_t size);
  // The next whole record, or nothing until more bytes come. Throws ProtocolException on a header of
  // another version than 1.
  std::optional<Record> next();
  // Bytes taken and not handed out yet.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Appends the name-value pairs of data to pairs; false when data ends inside a pair (what came before it is
// kept).
bool decodePairs(std::string_view data, Pairs& pairs);
// The body of BEGIN_REQUEST; nothing when content is shorter than one.
std::optional<BeginRequest> decodeBeginRequest(std::string_view content);

// Appends the header of a record of type for requestId with length bytes of content and no padding.
void appendHeader(std::string& out, std::uint8_t type, std::uint16_t requestId, std::size_t length);
// Appends a whole record; content must not be longer than kMaxContentLength.
void appendRecord(std::string& out, std::uint8_t type, std::uint16_t requestId, std::string_view content);
void appendPair(std::string& out, std::string_view name, std::string_view value);
void appendEndRequest(std::string& out, std::uint16_t requestId, std::uint32_t appStatus,
                      std::uint8_t protocolStatus);

}  // namespace fcgi

#endif  // MORVANE_FRONTEND_FASTCGI_FCGIRECORD_H_
