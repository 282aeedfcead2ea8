// The metrics listener: the address setting, the request line of a scrape, and the answer.
#include "dispatcher/MetricsListener.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "dispatcher/PrometheusText.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace {

// A scraper sends a short head at once; anything longer or slower is no scrape.
constexpr std::size_t kHeadLimit = 8192;
constexpr int kRequestSeconds = 3;
constexpr const char* kPath = "/metrics";

// Takes digits only, so a sign or a space is refused. The bound of five digits keeps atoi within
// int: 99999 still converts and then fails the range check, while 123456 is refused before it.
std::optional<int> portNumber(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int port = std::atoi(text.c_str());
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

std::string reply(const char* status, const char* type, const std::string& body, bool withBody) {
  std::string text = std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
  // HTTP requires a 405 answer to name the methods that are allowed.
  if (std::string(status).starts_with("405")) text += "Allow: GET, HEAD\r\n";
  text += "\r\n";
  // A HEAD answer leaves the body out but keeps the Content-Length that a GET would have had.
  if (withBody) text += body;
  return text;
}

}  // namespace

std::optional<MetricsListener::Address> MetricsListener::parseAddress(const std::string& value) {
  Address address{};
  const std::size_t colon = value.rfind(':');
  const std::string host = colon == std::string::npos ? "127.0.0.1" : value.substr(0, colon);
  const std::optional<int> port = portNumber(colon == std::string::npos ? value : value.substr(colon + 1));
  if (!port || inet_pton(AF_INET, host.c_str(), &address.host) != 1) return std::nullopt;
  address.port = *port;
  return address;
}

// Looks at the request line only and wants exactly two spaces in it. In "GET /metrics HTTP/1.1"
// they stand at 3 and 12, which leaves the 8 characters of the target between them. The version is
// checked before the method, so a POST that is not HTTP/1.x counts as malformed, not as a wrong
// method.
MetricsListener::Asked MetricsListener::parseRequest(const std::string& head) {
  const std::size_t lineEnd = head.find('\n');
  if (lineEnd == std::string::npos) return Asked::Malformed;
  std::string line = head.substr(0, lineEnd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos) return Asked::Malformed;
  const std::string method = line.substr(0, first);
  const std::string target = line.substr(first + 1, second - first - 1);
  if (!line.substr(second + 1).starts_with("HTTP/1.")) return Asked::Malformed;
  if (method != "GET" && method != "HEAD") return Asked::WrongMethod;
  // A scraper may add parameters of its own; the answer is the same.
  if (target != kPath && !target.starts_with(std::string(kPath) + "?")) return Asked::NotFound;
  return method == "HEAD" ? Asked::MetricsHead : Asked::Metrics;
}

MetricsListener::MetricsListener(const Address& address, std::function<std::string()> metrics)
    : metrics_(std::move(metrics)), listener_(Socket::listen(address.host, address.port, 16)) {
  port_ = Socket::localPort(listener_);
  // The thread starts last because serve uses the listener and the metrics function at once. When
  // listening fails with an exception, no thread exists that would have to be joined.
  thread_ = std::thread([this] { serve(); });
}

MetricsListener::~MetricsListener() {
  // Must be set before the shutdown: the woken thread would otherwise see an ordinary failed
  // accept, pause and try again.
  stopped_ = true;
  // Wakes the accept, after which the thread closes the listener.
  LocalSocket::shutDown(listener_);
  // A scrape under way is answered first, and the members it uses live until then.
  if (thread_.joinable()) thread_.join();
}

void MetricsListener::serve() {
  while (!stopped_) {
    FileDescriptor client(Socket::accept(listener_));
    if (!client.valid()) {
      // An accept that keeps failing, for instance for want of descriptors, would otherwise spin
      // at full speed.
      if (!stopped_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    answer(client.get());
  }
  Socket::close(listener_);
}

void MetricsListener::answer(int client) {
  Socket::setReceiveTimeout(client, kRequestSeconds);
  std::string head;
  char buffer[1024];
  // The limit is tested before each read, so the head may pass it by up to 1023 bytes. Both forms
  // of the blank line end the head, as parseRequest also accepts a bare line feed.
  while (head.size() < kHeadLimit && head.find("\r\n\r\n") == std::string::npos &&
         head.find("\n\n") == std::string::npos) {
    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A closed connection, an error or a time-out ends the reading, and what has arrived is judged
    // as it is: a complete request line is enough for an answer, nothing at all is malformed.
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  std::string text;
  const Asked asked = parseRequest(head);
  switch (asked) {
    case Asked::Metrics:
    case Asked::MetricsHead:
      // The metrics are also composed for HEAD, because the length of the body is needed.
      text = reply("200 OK", kPrometheusContentType, metrics_(), asked == Asked::Metrics);
      break;
    case Asked::NotFound:
      text = reply("404 Not Found", "text/plain", "Only /metrics is served here.\n", true);
      break;
    case Asked::WrongMethod:
      text = reply("405 Method Not Allowed", "text/plain", "Only GET and HEAD are served here.\n", true);
      break;
    case Asked::Malformed:
      text = reply("400 Bad Request", "text/plain", "Not an HTTP request.\n", true);
      break;
  }
  Socket::sendAll(client, text.data(), text.size());
}
