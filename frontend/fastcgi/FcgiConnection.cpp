// A web server's connection to the FastCGI front end: its records read, its requests run, their answers sent.
#include "frontend/fastcgi/FcgiConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frontend/RequestLimits.h"
#include "lib/platform/Socket.h"

namespace {

// What the headers of one request may bring beside its query string.
constexpr std::size_t kHeaderAllowance = 65536;
// How much of the connection is read at a time.
constexpr std::size_t kReadBlock = 16384;

}  // namespace

// Null means that the parameter was not sent; one sent empty gives "". The pointer leads into
// params_, so it must not outlive the request.
const char* FcgiRequest::variable(const char* name) const {
  auto found = params_.find(name);
  return found == params_.end() ? nullptr : found->second.c_str();
}

// A parameter that was sent empty still hides the environment's value.
const char* FcgiRequest::setting(const char* name) const {
  const char* value = variable(name);
  return value != nullptr ? value : std::getenv(name);
}

// Hands out at most what is left of the current record, so a short count is not the end of the
// body: a record of 100 bytes read with size 64 gives 64, then 36. The next record is fetched only
// when this one is used up.
long FcgiRequest::readInput(char* buffer, std::size_t size) {
  if (inputRead_ == input_.size() && !connection_.readInput(*this)) return 0;
  const std::size_t count = std::min(size, input_.size() - inputRead_);
  std::memcpy(buffer, input_.data() + inputRead_, count);
  inputRead_ += count;
  return static_cast<long>(count);
}

// True may mean only that the bytes were buffered; a failed send then shows at a later write or at
// the final flush. Data that no longer fits goes out at once behind the buffered bytes, which
// keeps the order.
bool FcgiRequest::writeOutput(const char* data, std::size_t size) {
  if (gone_) {
    errno = EPIPE;
    return false;
  }
  if (output_.size() + size <= FcgiConnection::kOutputBuffer) {
    output_.append(data, size);
    return true;
  }
  return connection_.flush(*this, data, size);
}

// The error comes back as the result, whereas writeOutput leaves it in errno.
int FcgiRequest::moveOutput(int socket, const std::function<void(std::size_t)>& moved) {
  if (gone_) return EPIPE;
  return connection_.moveOutput(*this, socket, moved);
}

// A line goes out at once, ahead of output still in the buffer, and is cut to what one record can
// hold.
void FcgiRequest::writeLog(const char* line, std::size_t size) {
  if (gone_) return;
  std::string out;
  const std::size_t length = std::min(size, fcgi::kMaxContentLength);
  fcgi::appendRecord(out, fcgi::kStderr, id_, std::string_view(line, length));
  if (!connection_.send(out)) gone_ = true;
}

// The query string arrives among the parameters, so the request limit is part of this one.
std::size_t FcgiConnection::maxParamBytes() {
  return static_cast<std::size_t>(RequestLimits().maxRequestBytes()) + kHeaderAllowance;
}

FcgiConnection::FcgiConnection(int descriptor, Handler handler, int maxConnections)
    : descriptor_(descriptor), handler_(std::move(handler)), maxConnections_(maxConnections) {}

FcgiConnection::~FcgiConnection() { Socket::close(descriptor_); }

void FcgiConnection::serve() {
  try {
    while (std::optional<fcgi::Record> record = readRecord()) {
      if (record->requestId == 0 || record->type != fcgi::kBeginRequest) {
        handleOther(*record, nullptr);
        continue;
      }
      // A request in another role is refused with its own end record, and the connection goes on.
      const std::optional<fcgi::BeginRequest> begin = fcgi::decodeBeginRequest(record->content);
      if (!begin) throw fcgi::ProtocolException("a BEGIN_REQUEST record without its body");
      if (begin->role != fcgi::kResponder) {
        std::string out;
        fcgi::appendEndRequest(out, record->requestId, 0, fcgi::kUnknownRole);
        send(out);
        continue;
      }
      const bool keep = (begin->flags & fcgi::kKeepConnection) != 0;
      runRequest(record->requestId, keep);
      if (!keep) break;
    }
  } catch (const Exception&) {
    // Bytes that are no FastCGI end this connection; the web server's other connections go on.
  }
}

std::optional<fcgi::Record> FcgiConnection::readRecord() {
  for (;;) {
    // One read may bring several records or part of one, so the reader is emptied before the
    // descriptor is read again. Records already complete are still delivered after ended_ is set.
    if (std::optional<fcgi::Record> record = reader_.next()) return record;
    if (ended_) return std::nullopt;
    char block[kReadBlock];
    const ssize_t got = ::read(descriptor_, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended_ = true;
      return std::nullopt;
    }
    reader_.take(block, static_cast<std::size_t>(got));
  }
}

// True only when the record aborts the current request; callers then stop reading for it. Other
// records are answered or dropped here.
bool FcgiConnection::handleOther(const fcgi::Record& record, FcgiRequest* current) {
  std::string out;
  if (record.requestId == 0) {
    if (record.type == fcgi::kGetValues) {
      fcgi::Pairs asked;
      fcgi::decodePairs(record.content, asked);
      std::string values;
      for (const auto& pair : asked) {
        const std::string& name = pair.first;
        if (name == "FCGI_MAX_CONNS" || name == "FCGI_MAX_REQS") {
          fcgi::appendPair(values, name, std::to_string(maxConnections_));
        } else if (name == "FCGI_MPXS_CONNS") {
          fcgi::appendPair(values, name, "0");
        }
      }
      fcgi::appendRecord(out, fcgi::kGetValuesResult, 0, values.substr(0, fcgi::kMaxContentLength));
    } else {
      // The answer names the type that was not understood in its first byte.
      const char body[8] = {static_cast<char>(record.type), 0, 0, 0, 0, 0, 0, 0};
      fcgi::appendRecord(out, fcgi::kUnknownType, 0, std::string_view(body, sizeof body));
    }
    send(out);
    return false;
  }
  const bool isCurrent = current != nullptr && record.requestId == current->id_;
  if (record.type == fcgi::kBeginRequest && !isCurrent) {
    // One request at a time on a connection: FCGI_MPXS_CONNS is 0.
    fcgi::appendEndRequest(out, record.requestId, 0, fcgi::kCannotMultiplex);
    send(out);
    return false;
  }
  if (record.type == fcgi::kBeginRequest)
    throw fcgi::ProtocolException("a second BEGIN_REQUEST for a request");
  // What is left of a request that has been answered, or of one that was never begun, is of no use.
  return isCurrent && record.type == fcgi::kAbortRequest;
}

// False means an abort or the end of the connection, which runRequest tells apart by ended_. A
// name or value may be split between records, so the block is decoded only once the empty record
// has closed it.
bool FcgiConnection::readParams(FcgiRequest& request) {
  const std::size_t limit = maxParamBytes();
  std::string block;
  while (std::optional<fcgi::Record> record = readRecord()) {
    if (record->requestId != request.id_ || (record->type != fcgi::kParams && record->type != fcgi::kStdin)) {
      if (handleOther(*record, &request)) return false;
      continue;
    }
    if (record->type == fcgi::kStdin)
      throw fcgi::ProtocolException("the posted body before the parameters' end");
    if (record->content.empty()) {
      fcgi::Pairs pairs;
      if (!request.tooLarge_ && !fcgi::decodePairs(block, pairs)) {
        throw fcgi::ProtocolException("parameters that end inside a name or a value");
      }
      for (auto& pair : pairs) request.params_.emplace(std::move(pair.first), std::move(pair.second));
      return true;
    }
    // Parameters beyond the limit are not kept, only read to their end: the request is then refused whole.
    if (block.size() + record->content.size() > limit) {
      // The flag stays set, so later records are dropped and the emptied block is not decoded.
      request.tooLarge_ = true;
      block.clear();
      block.shrink_to_fit();
    }
    if (!request.tooLarge_) block += record->content;
  }
  return false;
}

// Runs inside the handler's call, so a protocol error is turned into ended_ here instead of being
// thrown through the handler. True means that a new, non-empty record is in input_.
bool FcgiConnection::readInput(FcgiRequest& request) {
  try {
    while (!request.inputEnded_) {
      std::optional<fcgi::Record> record = readRecord();
      if (!record) break;
      if (record->requestId == request.id_ && record->type == fcgi::kStdin) {
        if (record->content.empty()) {
          request.inputEnded_ = true;
          return false;
        }
        request.input_ = std::move(record->content);
        request.inputRead_ = 0;
        return true;
      }
      if (handleOther(*record, &request)) break;
    }
  } catch (const Exception&) {
    ended_ = true;
  }
  // The body broke off before its closing empty record. Setting inputEnded_ makes later calls
  // return at once, and gone_ makes further writes fail.
  if (!request.inputEnded_) {
    request.inputEnded_ = true;
    request.gone_ = true;
  }
  return false;
}

void FcgiConnection::runRequest(std::uint16_t id, bool keep) {
  FcgiRequest request(*this, id);
  std::string out;
  if (!readParams(request)) {
    // With the connection still open, the request was aborted while its parameters were coming in,
    // and it still needs its end record.
    if (ended_) return;
    fcgi::appendEndRequest(out, id, 0, fcgi::kRequestComplete);
    send(out);
    return;
  }
  std::uint32_t status = 0;
  try {
    status = static_cast<std::uint32_t>(handler_(request));
  } catch (...) {
    // A handler that fails ends its own request, never the connection's next one or the program.
    status = 1;
  }
  if (ended_) return;
  // An aborted request ends without the rest of its answer, and is told to be complete all the same.
  if (!request.gone_) {
    // Buffered output has to leave before the empty record that closes the output stream.
    if (!flush(request, nullptr, 0)) return;
    fcgi::appendRecord(out, fcgi::kStdout, id, {});
  }
  fcgi::appendEndRequest(out, id, status, fcgi::kRequestComplete);
  if (!send(out) || request.gone_) return;
  // The web server sends the whole body whether or not the answer needed it; on a connection that it keeps,
  // the rest is read here so that the next request starts at its own records.
  if (keep) {
    // Each record replaces the one before in input_, so a long rest does not pile up in memory. A
    // body already read to its end returns false without touching the connection.
    while (readInput(request)) {
    }
  }
}

// A send may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a closed peer into an error here instead of a SIGPIPE that could end the process.
bool FcgiConnection::send(const std::string& out, int flags) {
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t done = ::send(descriptor_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL | flags);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      ended_ = true;
      return false;
    }
    sent += static_cast<std::size_t>(done);
  }
  return true;
}

// Null data with size 0 sends just the buffer. Buffered bytes and data start records of their own,
// each cut at kMaxContentLength: data one and a half times that long takes two records.
bool FcgiConnection::flush(FcgiRequest& request, const char* data, std::size_t size) {
  std::string out;
  out.reserve(request.output_.size() + size + 2 * fcgi::kHeaderLength + size / fcgi::kMaxContentLength * 8);
  auto appendPieces = [&out, &request](const char* from, std::size_t length) {
    for (std::size_t at = 0; at < length; at += fcgi::kMaxContentLength) {
      fcgi::appendRecord(out, fcgi::kStdout, request.id_,
                         std::string_view(from + at, std::min(fcgi::kMaxContentLength, length - at)));
    }
  };
  appendPieces(request.output_.data(), request.output_.size());
  // Cleared before the send, so bytes of a failed flush are not sent again.
  request.output_.clear();
  appendPieces(data, size);
  if (out.empty()) return true;
  if (send(out)) return true;
  request.gone_ = true;
  errno = EPIPE;
  return false;
}

int FcgiConnection::moveOutput(FcgiRequest& request, int socket,
                               const std::function<void(std::size_t)>& moved) {
  // The pipe is made at the first use and kept for the connection's later answers. EINVAL comes
  // back before anything has been taken from the socket.
  if (!relayRead_.valid() && !Socket::makePipe(relayRead_, relayWrite_)) return EINVAL;
  if (!flush(request, nullptr, 0)) return EPIPE;
  for (;;) {
    // A record's header states its length, so the bytes go into the pipe first and the header is
    // written from the count that arrived.
    const long got = Socket::spliceIn(socket, relayWrite_.get(), fcgi::kMaxContentLength);
    if (got == 0) return 0;
    // The records sent so far are whole, so a failing source socket leaves the connection in step.
    if (got < 0) return errno;
    const std::size_t size = static_cast<std::size_t>(got);
    std::string header;
    fcgi::appendHeader(header, fcgi::kStdout, request.id_, size);
    // MSG_MORE holds the header back to travel with its content. Once the header is out, the
    // promised bytes must follow; if they cannot, the record stays incomplete and the whole
    // connection ends, not just the request.
    if (!send(header, MSG_MORE) || Socket::spliceOut(relayRead_.get(), descriptor_, size) != 0) {
      ended_ = true;
      request.gone_ = true;
      return EPIPE;
    }
    moved(size);
  }
}
