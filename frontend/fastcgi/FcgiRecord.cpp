// The FastCGI record layer: headers, records and name-value pairs read and written.
#include "frontend/fastcgi/FcgiRecord.h"

namespace fcgi {

namespace {

std::uint8_t byteAt(std::string_view data, std::size_t at) { return static_cast<std::uint8_t>(data[at]); }

// The length at the start of data (one byte below 128, else four with the top bit set), and how many bytes
// it took; nothing when data ends first.
std::optional<std::pair<std::size_t, std::size_t>> lengthAt(std::string_view data) {
  if (data.empty()) return std::nullopt;
  if ((byteAt(data, 0) & 0x80) == 0) return std::make_pair(std::size_t{byteAt(data, 0)}, std::size_t{1});
  if (data.size() < 4) return std::nullopt;
  const std::size_t length = (std::size_t{byteAt(data, 0) & 0x7fu} << 24) |
                             (std::size_t{byteAt(data, 1)} << 16) | (std::size_t{byteAt(data, 2)} << 8) |
                             std::size_t{byteAt(data, 3)};
  return std::make_pair(length, std::size_t{4});
}

void appendLength(std::string& out, std::size_t length) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  out.push_back(static_cast<char>(((length >> 24) & 0x7f) | 0x80));
  out.push_back(static_cast<char>((length >> 16) & 0xff));
  out.push_back(static_cast<char>((length >> 8) & 0xff));
  out.push_back(static_cast<char>(length & 0xff));
}

}  // namespace

void RecordReader::take(const char* data, std::size_t size) {
  // What has been handed out goes before the buffer grows, so that it never holds more than one record and
  // the last piece.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<Record> RecordReader::next() {
  const std::string_view rest = std::string_view(buffer_).substr(start_);
  if (rest.size() < kHeaderLength) return std::nullopt;
  if (byteAt(rest, 0) != kVersion) throw ProtocolException("a record of another FastCGI version than 1");
  const std::size_t contentLength = (std::size_t{byteAt(rest, 4)} << 8) | byteAt(rest, 5);
  const std::size_t paddingLength = byteAt(rest, 6);
  if (rest.size() < kHeaderLength + contentLength + paddingLength) return std::nullopt;
  Record record;
  record.type = byteAt(rest, 1);
  record.requestId = static_cast<std::uint16_t>((byteAt(rest, 2) << 8) | byteAt(rest, 3));
  record.content.assign(rest.substr(kHeaderLength, contentLength));
  start_ += kHeaderLength + contentLength + paddingLength;
  return record;
}

bool decodePairs(std::string_view data, Pairs& pairs) {
  while (!data.empty()) {
    const auto nameLength = lengthAt(data);
    if (!nameLength) return false;
    data.remove_prefix(nameLength->second);
    const auto valueLength = lengthAt(data);
    if (!valueLength) return false;
    data.remove_prefix(valueLength->second);
    // Each length alone may exceed what is left; compared one at a time, their sum cannot overflow.
    if (nameLength->first > data.size() || valueLength->first > data.size() - nameLength->first) return false;
    pairs.emplace_back(std::string(data.substr(0, nameLength->first)),
                       std::string(data.substr(nameLength->first, valueLength->first)));
    data.remove_prefix(nameLength->first + valueLength->first);
  }
  return true;
}

std::optional<BeginRequest> decodeBeginRequest(std::string_view content) {
  if (content.size() < 8) return std::nullopt;
  BeginRequest begin;
  begin.role = static_cast<std::uint16_t>((byteAt(content, 0) << 8) | byteAt(content, 1));
  begin.flags = byteAt(content, 2);
  return begin;
}

void appendHeader(std::string& out, std::uint8_t type, std::uint16_t requestId, std::size_t length) {
  const char header[kHeaderLength] = {static_cast<char>(kVersion),
                                      static_cast<char>(type),
                                      static_cast<char>(requestId >> 8),
                                      static_cast<char>(requestId & 0xff),
                                      static_cast<char>((length >> 8) & 0xff),
                                      static_cast<char>(length & 0xff),
                                      0,
                                      0};
  out.append(header, kHeaderLength);
}

void appendRecord(std::string& out, std::uint8_t type, std::uint16_t requestId, std::string_view content) {
  appendHeader(out, type, requestId, content.size());
  out.append(content);
}

void appendPair(std::string& out, std::string_view name, std::string_view value) {
  appendLength(out, name.size());
  appendLength(out, value.size());
  out.append(name);
  out.append(value);
}

void appendEndRequest(std::string& out, std::uint16_t requestId, std::uint32_t appStatus,
                      std::uint8_t protocolStatus) {
  const char body[8] = {static_cast<char>(appStatus >> 24),
                        static_cast<char>((appStatus >> 16) & 0xff),
                        static_cast<char>((appStatus >> 8) & 0xff),
                        static_cast<char>(appStatus & 0xff),
                        static_cast<char>(protocolStatus),
                        0,
                        0,
                        0};
  appendRecord(out, kEndRequest, requestId, std::string_view(body, sizeof body));
}

}  // namespace fcgi
