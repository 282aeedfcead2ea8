// The web server's side of FastCGI for the tests: records and name-value pairs written by hand from the
// protocol's layout (apart from the front end's own record code, so that a fault there cannot hide itself),
// and the answer of one request read back with a time limit.
#ifndef MORVANE_FRONTEND_FASTCGI_TESTS_FCGICLIENT_H_
#define MORVANE_FRONTEND_FASTCGI_TESTS_FCGICLIENT_H_

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace fcgitest {

using Params = std::vector<std::pair<std::string, std::string>>;

inline std::string record(std::uint8_t type, std::uint16_t id, const std::string& content,
                          std::uint8_t padding = 0) {
  std::string out;
  out += static_cast<char>(1);
  out += static_cast<char>(type);
  out += static_cast<char>(id >> 8);
  out += static_cast<char>(id & 0xff);
  out += static_cast<char>(content.size() >> 8);
  out += static_cast<char>(content.size() & 0xff);
  out += static_cast<char>(padding);
  out += static_cast<char>(0);
  out += content;
  out += std::string(padding, '\x55');
  return out;
}

inline void appendLength(std::string& out, std::size_t length) {
  if (length < 128) {
    out += static_cast<char>(length);
    return;
  }
  out += static_cast<char>(0x80 | (length >> 24));
  out += static_cast<char>((length >> 16) & 0xff);
  out += static_cast<char>((length >> 8) & 0xff);
  out += static_cast<char>(length & 0xff);
}

inline std::string pairs(const Params& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    appendLength(out, name.size());
    appendLength(out, value.size());
    out += name;
    out += value;
  }
  return out;
}

inline std::string begin(std::uint16_t id, std::uint16_t role = 1, std::uint8_t flags = 0) {
  std::string body(8, '\0');
  body[0] = static_cast<char>(role >> 8);
  body[1] = static_cast<char>(role & 0xff);
  body[2] = static_cast<char>(flags);
  return record(1, id, body);
}

// The records of a stream (PARAMS 4, STDIN 5) in pieces of at most 65535 bytes, and its empty end.
inline std::string stream(std::uint8_t type, std::uint16_t id, const std::string& data) {
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += 65535) out += record(type, id, data.substr(at, 65535));
  return out + record(type, id, "");
}

// A whole request: BEGIN_REQUEST, its parameters, its body.
inline std::string request(std::uint16_t id, const Params& params, const std::string& body = "",
                           bool keep = false) {
  return begin(id, 1, keep ? 1 : 0) + stream(4, id, pairs(params)) + stream(5, id, body);
}

inline bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t done = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (done <= 0) return false;
    sent += static_cast<std::size_t>(done);
  }
  return true;
}

struct Record {
  std::uint8_t type = 0;
  std::uint16_t id = 0;
  std::string content;
};

// Reads records from a connection; remembers what came after the last whole record.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // The next record, or false at the connection's end or after the time limit.
  bool next(Record& out, std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
      if (buffer_.size() >= 8) {
        const std::size_t length =
            (static_cast<unsigned char>(buffer_[4]) << 8) | static_cast<unsigned char>(buffer_[5]);
        const std::size_t padding = static_cast<unsigned char>(buffer_[6]);
        if (buffer_.size() >= 8 + length + padding) {
          out.type = static_cast<std::uint8_t>(buffer_[1]);
          out.id = static_cast<std::uint16_t>((static_cast<unsigned char>(buffer_[2]) << 8) |
                                              static_cast<unsigned char>(buffer_[3]));
          out.content = buffer_.substr(8, length);
          buffer_.erase(0, 8 + length + padding);
          return true;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char block[65536];
      ssize_t got = ::read(fd_, block, sizeof block);
      if (got <= 0) return false;
      buffer_.append(block, static_cast<std::size_t>(got));
    }
  }
  // Whether the connection ends (nothing more comes and the peer closed) within the time limit.
  bool ends(std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    Record ignored;
    while (next(ignored, patience)) {
    }
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0) return false;
    char byte;
    return ::read(fd_, &byte, 1) == 0;
  }

 private:
  int fd_;
  std::string buffer_;
};

// What one request got back.
struct Answer {
  std::string out;     // the STDOUT stream
  std::string err;     // the STDERR stream
  bool ended = false;  // END_REQUEST came
  std::uint32_t appStatus = 0;
  int protocolStatus = -1;
  bool outEnded = false;  // the empty STDOUT record came
  std::size_t largestRecord = 0;
  std::vector<Record> others;  // records of other ids or types
};

inline Answer readAnswer(Reader& reader, std::uint16_t id) {
  Answer answer;
  Record r;
  while (reader.next(r)) {
    if (r.id == id && r.type == 6) {
      if (r.content.empty()) answer.outEnded = true;
      answer.out += r.content;
      answer.largestRecord = std::max(answer.largestRecord, r.content.size());
    } else if (r.id == id && r.type == 7) {
      answer.err += r.content;
    } else if (r.id == id && r.type == 3 && r.content.size() == 8) {
      const auto byte = [&r](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(r.content[i]));
      };
      answer.appStatus = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
      answer.protocolStatus = static_cast<int>(byte(4));
      answer.ended = true;
      return answer;
    } else {
      answer.others.push_back(r);
    }
  }
  return answer;
}

// A connection to the Unix socket at path, -1 when there is none.
inline int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace fcgitest

#endif  // MORVANE_FRONTEND_FASTCGI_TESTS_FCGICLIENT_H_
