// A 1 GiB media object served by range from its end through the whole system: an installation of its own
// with lighttpd and the CGI front end on the demo (SQLite, or PostgreSQL with --database postgresql), the
// object added with mvdb, and curl asking for its last MiB, for its first MiB (the baseline: a range that
// starts where a whole read does) and for the whole object. Each request is made ROUNDS times (the first
// argument, 5 when not given); the figures are the median of the time curl takes and the most bytes the
// session's connection server read for one of them (the first: later ones find the pieces in the session's
// page cache) (/proc/PID/io: rchar, which counts the database file's
// reads whether the page cache serves them or not; on PostgreSQL the bytes come over the connection, which
// rchar does not see, and the time is the measure).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/zdb/BenchDatabase.h"
#include "testing/TestChild.h"
#include "tests/e2e/E2eSupport.h"

namespace {

constexpr long kMiB = 1024 * 1024;
constexpr long kObjectSize = 1024 * kMiB;

struct Figure {
  double milliseconds = 0;
  long long bytesRead = 0;
};

// One request with curl, its body thrown away; false when it did not give the status wanted.
bool fetch(const std::string& url, const std::string& cookies, const std::string& range, int status,
           double& milliseconds) {
  std::string command = std::string(MORVANE_CURL) +
                        " -s -o /dev/null -w '%{http_code}' --http1.1 -H 'Cookie: " + cookies + "'" +
                        (range.empty() ? "" : " -H 'Range: " + range + "'") + " '" + url + "'";
  const auto start = std::chrono::steady_clock::now();
  FILE* curl = popen(command.c_str(), "r");
  if (curl == nullptr) return false;
  char code[8] = {};
  const size_t n = std::fread(code, 1, sizeof code - 1, curl);
  const int ended = pclose(curl);
  milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return ended == 0 && n == 3 && std::atoi(code) == status;
}

Figure median(std::vector<Figure> runs) {
  std::sort(runs.begin(), runs.end(),
            [](const Figure& a, const Figure& b) { return a.milliseconds < b.milliseconds; });
  Figure middle = runs[runs.size() / 2];
  // The first request reads the pieces; the session's own page cache serves the later ones.
  for (const Figure& f : runs) middle.bytesRead = std::max(middle.bytesRead, f.bytesRead);
  return middle;
}

}  // namespace

int main(int argc, char** argv) {
  const zdb::Backend backend = zdbbench::takeDatabaseOption(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  E2eInstallation installation(backend);
  if (!installation.failure().empty()) {
    std::fprintf(stderr, "%s\n", installation.failure().c_str());
    return 1;
  }
  const std::string file = installation.location() + "big.bin";
  zdbbench::writePatternFile(file, kObjectSize);
  const auto adding = std::chrono::steady_clock::now();
  if (!installation.mvdb(
          {"media", "add", "Gallery::Document", "big", file, "--type", "application/octet-stream"})) {
    std::fprintf(stderr, "mvdb media add failed\n");
    return 1;
  }
  const double addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - adding).count();
  unlink(file.c_str());
  if (!installation.startServers()) {
    std::fprintf(stderr, "%s\n", installation.failure().c_str());
    return 1;
  }
  CookieJar jar;
  logIn(installation.site(), jar, "demo", "demo", "demo");
  const std::optional<std::string> pid = jar.get("MV_SES_ID_" + computerName());
  if (!pid) {
    std::fprintf(stderr, "the login failed\n");
    return 1;
  }
  const std::string url =
      installation.site() +
      "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Document::big&WIT_ctype=application/octet-stream";

  const struct {
    const char* name;
    std::string range;
    int status;
    int rounds;
  } cases[] = {
      {"last MiB", "bytes=-" + std::to_string(kMiB), 206, rounds},
      {"first MiB", "bytes=0-" + std::to_string(kMiB - 1), 206, rounds},
      {"whole GiB", "", 200, 1},
  };
  std::vector<Figure> figures;
  for (const auto& c : cases) {
    std::vector<Figure> runs;
    for (int i = 0; i < c.rounds; i++) {
      Figure f;
      const long long before = bytesRead(*pid);
      if (!fetch(url, jar.header(), c.range, c.status, f.milliseconds)) {
        std::fprintf(stderr, "the request for the %s failed\n", c.name);
        return 1;
      }
      f.bytesRead = bytesRead(*pid) - before;
      runs.push_back(f);
    }
    figures.push_back(median(runs));
  }
  installation.stopServers();

  std::printf("A 1 GiB media object through lighttpd and the CGI front end on %s (added in %.1f s):\n",
              backend == zdb::Backend::Postgresql ? "postgresql" : "sqlite", addSeconds);
  for (size_t i = 0; i < figures.size(); i++) {
    std::printf("  %-10s %9.1f ms (median), connection server read at most %lld KiB\n", cases[i].name,
                figures[i].milliseconds, figures[i].bytesRead / 1024);
  }
  std::printf("  last / first MiB: time %.2f; whole / last MiB: time %.0f\n",
              figures[0].milliseconds / figures[1].milliseconds,
              figures[2].milliseconds / figures[0].milliseconds);
  return 0;
}
