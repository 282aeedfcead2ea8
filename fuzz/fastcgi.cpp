// Fuzzes the FastCGI front end's reading of what a web server sends: the record reader fed the input in
// pieces of every size its first byte chooses, the name-value pairs of every record, and a whole connection
// served over a socket pair with a handler that reads the body and answers. Properties: a record never
// holds more than a record may, the reader never keeps more than one record and the last piece, pairs that
// decode encode back to the same bytes, and the connection ends on any input without a crash or a hang.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "frontend/fastcgi/FcgiConnection.h"
#include "frontend/fastcgi/FcgiRecord.h"
#include "fuzz/FuzzCheck.h"

namespace {

void readRecords(const std::string& input, std::size_t piece) {
  fcgi::RecordReader reader;
  try {
    for (std::size_t at = 0; at < input.size(); at += piece) {
      const std::size_t length = std::min(piece, input.size() - at);
      reader.take(input.data() + at, length);
      while (std::optional<fcgi::Record> record = reader.next()) {
        fuzzCheck(record->content.size() <= fcgi::kMaxContentLength, "a record holds at most 65535 bytes");
        fcgi::Pairs pairs;
        if (fcgi::decodePairs(record->content, pairs)) {
          std::string again;
          for (const auto& [name, value] : pairs) fcgi::appendPair(again, name, value);
          fuzzCheck(pairs.empty() == record->content.empty(), "pairs come from content");
          fcgi::Pairs back;
          fuzzCheck(fcgi::decodePairs(again, back) && back == pairs, "pairs encode back to themselves");
        }
      }
      fuzzCheck(reader.pending() <= fcgi::kHeaderLength + fcgi::kMaxContentLength + 255 + length,
                "the reader keeps one record and the last piece at most");
    }
  } catch (const fcgi::ProtocolException&) {
    // Another version: the connection ends there.
  }
}

int answer(FcgiRequest& request) {
  char block[100];
  std::string body;
  for (long got; (got = request.readInput(block, sizeof block)) > 0;)
    body.append(block, static_cast<std::size_t>(got));
  const char* script = request.variable("SCRIPT_NAME");
  request.writeOutput(body.data(), body.size());
  if (script != nullptr) request.writeOutput(script, std::strlen(script));
  if (request.setting("MORVANE_FUZZ_LOG") != nullptr) request.writeLog("line\n", 5);
  return 0;
}

void serveConnection(const std::string& input) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
  // What the web server sent stays to be read after it has closed its end; the answers find nobody.
  ssize_t sent = ::send(pair[0], input.data(), input.size(), MSG_NOSIGNAL);
  (void)sent;
  ::close(pair[0]);
  FcgiConnection(pair[1], answer, 4).serve();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  readRecords(input, piece);
  readRecords(input, input.size() + 1);
  serveConnection(input);
  return 0;
}
