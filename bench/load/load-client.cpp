// The load client of the whole-system load run: many connections at once to a web server on this machine,
// each sending GET requests one after the other (HTTP/1.0, one TCP connection a request, as a browser
// without keep-alive would), each with a cookie of its own when a cookie file is given. It stops at a number
// of requests or at a time limit, whichever comes first, checks every answer (status, body and its length),
// and prints one line of figures.
//
//   mv-load-client --port N --path /cgi-bin/zdb-get.exe?WIT_template=tm/menu --connections 100
//                  --requests 20000 --seconds 30 --expect "Logged in as" [--cookies FILE]
//
// The cookie file holds one Cookie header value a line; connection i uses line i (modulo the number of
// lines), so that with as many lines as connections every connection is one session of its own.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int port = 0;
  std::string path;
  std::string expect;
  std::string cookieFile;
  int connections = 100;
  long requests = 20000;
  double seconds = 30;
  // How long one answer may take before the request counts as failed.
  int answerSeconds = 30;
};

[[noreturn]] void usage(const char* message) {
  std::fprintf(
      stderr,
      "mv-load-client: %s\nusage: mv-load-client --port N --path PATH --expect TEXT [--cookies FILE] "
      "[--connections N] [--requests N] [--seconds S]\n",
      message);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    std::string name = argv[i];
    if (i + 1 >= argc) usage(("no value for " + name).c_str());
    const char* value = argv[i + 1];
    if (name == "--port") {
      options.port = std::atoi(value);
    } else if (name == "--path") {
      options.path = value;
    } else if (name == "--expect") {
      options.expect = value;
    } else if (name == "--cookies") {
      options.cookieFile = value;
    } else if (name == "--connections") {
      options.connections = std::atoi(value);
    } else if (name == "--requests") {
      options.requests = std::atol(value);
    } else if (name == "--seconds") {
      options.seconds = std::atof(value);
    } else {
      usage(("unknown option " + name).c_str());
    }
  }
  if (options.port <= 0 || options.port > 65535) usage("--port must name a port");
  if (options.path.empty() || options.path[0] != '/') usage("--path must start with /");
  if (options.expect.empty()) usage("--expect must name a text every answer holds");
  if (options.connections <= 0 || options.requests <= 0 || options.seconds <= 0) {
    usage("--connections, --requests and --seconds must be above 0");
  }
  return options;
}

std::vector<std::string> readCookies(const std::string& file) {
  std::vector<std::string> cookies;
  if (file.empty()) return cookies;
  std::ifstream in(file);
  if (!in) usage(("cannot read " + file).c_str());
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) cookies.push_back(line);
  }
  if (cookies.empty()) usage(("no cookies in " + file).c_str());
  return cookies;
}

// Whether an answer is the page asked for: status 200, the expected text in the body (an error page or a
// header naming it does not count), and as many bytes of body as Content-Length says, when it says.
bool answerIsGood(const std::string& answer, const std::string& expect) {
  // A server may answer an HTTP/1.0 request as HTTP/1.1 (nginx and Apache httpd do).
  if (answer.size() < 13 || answer.compare(0, 7, "HTTP/1.") != 0 || answer.compare(8, 4, " 200") != 0 ||
      (answer[12] != ' ' && answer[12] != '\r')) {
    return false;
  }
  const std::size_t headEnd = answer.find("\r\n\r\n");
  if (headEnd == std::string::npos) return false;
  const std::size_t bodyStart = headEnd + 4;
  if (answer.find(expect, bodyStart) == std::string::npos) return false;
  std::string head = answer.substr(0, headEnd);
  std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t length = head.find("\r\ncontent-length:");
  if (length == std::string::npos) return true;
  const long declared = std::strtol(head.c_str() + length + 17, nullptr, 10);
  return declared == static_cast<long>(answer.size() - bodyStart);
}

// One connection's run of requests: the numbers it adds to the totals.
struct Tally {
  long done = 0;
  long failed = 0;
  std::vector<double> milliseconds;
};

class Load {
 public:
  Load(Options options, std::vector<std::string> cookies)
      : options_(std::move(options)), cookies_(std::move(cookies)) {}

  void run() {
    deadline_ = Clock::now() +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.seconds));
    Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    std::vector<Tally> tallies(static_cast<std::size_t>(options_.connections));
    for (int i = 0; i < options_.connections; ++i) {
      threads.emplace_back([this, i, &tallies] { connection(i, tallies[static_cast<std::size_t>(i)]); });
    }
    for (std::thread& thread : threads) thread.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    report(tallies, elapsed);
  }

 private:
  void connection(int index, Tally& tally) {
    std::string request = "GET " + options_.path +
                          " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(options_.port) +
                          "\r\nUser-Agent: mv-load-client\r\n";
    if (!cookies_.empty()) {
      request += "Cookie: " + cookies_[static_cast<std::size_t>(index) % cookies_.size()] + "\r\n";
    }
    request += "\r\n";
    while (Clock::now() < deadline_ && issued_.fetch_add(1) < options_.requests) {
      Clock::time_point sent = Clock::now();
      std::string answer;
      bool ok = exchange(request, answer) && answerIsGood(answer, options_.expect);
      tally.milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      ++tally.done;
      if (!ok) {
        ++tally.failed;
        keepFirstFailure(answer);
      }
    }
  }

  bool exchange(const std::string& request, std::string& answer) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval limit{options_.answerSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(options_.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    char buffer[16384];
    while (ok) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return ok;
  }

  void keepFirstFailure(const std::string& answer) {
    std::lock_guard<std::mutex> guard(lock_);
    if (firstFailure_.empty()) firstFailure_ = answer.empty() ? "(no answer)" : answer.substr(0, 400);
  }

  void report(std::vector<Tally>& tallies, double elapsed) {
    long done = 0;
    long failed = 0;
    std::vector<double> all;
    for (Tally& tally : tallies) {
      done += tally.done;
      failed += tally.failed;
      all.insert(all.end(), tally.milliseconds.begin(), tally.milliseconds.end());
    }
    std::sort(all.begin(), all.end());
    auto percentile = [&all](double p) {
      return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    std::printf(
        "requests=%ld failed=%ld seconds=%.3f rps=%.1f p50_ms=%.2f p90_ms=%.2f p99_ms=%.2f max_ms=%.2f\n",
        done, failed, elapsed, elapsed > 0 ? done / elapsed : 0.0, percentile(0.50), percentile(0.90),
        percentile(0.99), all.empty() ? 0.0 : all.back());
    if (failed > 0) std::fprintf(stderr, "mv-load-client: first failed answer:\n%s\n", firstFailure_.c_str());
  }

  const Options options_;
  const std::vector<std::string> cookies_;
  Clock::time_point deadline_;
  std::atomic<long> issued_{0};
  std::mutex lock_;
  std::string firstFailure_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options = parse(argc, argv);
  std::vector<std::string> cookies = readCookies(options.cookieFile);
  Load(std::move(options), std::move(cookies)).run();
  return 0;
}
