// What a slow link to the database costs a user: the multi-gateway site of the administrator's guide on test
// hosts (tests/gateways/MultiHostSite.h), its database host behind wirefilter. One logged-in browser on the
// client asks for the menu through the router, in rounds that take turns between no delay and the delay
// given (default 200+50: 200 ms, give or take 50, each way); prints p50 and p99 of each and their ratios.
//
//   mv-delay-bench [--delay MS+JITTER] [--requests N] [--rounds N]
//
// Needs root (network namespaces); everything it starts goes at its end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/gateways/MultiHostSite.h"

namespace {

const std::string kMenu = "/cgi-bin/zdb-get.exe?WIT_template=tm/menu";

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  std::string delay = "200+50";
  int requests = 20;
  int rounds = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--delay") == 0) delay = argv[i + 1];
    if (std::strcmp(argv[i], "--requests") == 0) requests = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  std::string unavailable = MultiHostSite::unavailable();
  if (!unavailable.empty()) {
    std::fprintf(stderr, "mv-delay-bench: %s\n", unavailable.c_str());
    return 2;
  }
  MultiHostSite site(true);
  if (!site.failure().empty()) {
    std::fprintf(stderr, "mv-delay-bench: %s\n", site.failure().c_str());
    return 1;
  }
  std::map<std::string, std::vector<double>> latencies;
  int failed = 0;
  for (int round = 0; round < rounds; round++) {
    for (const std::string& variant : {std::string("0"), delay}) {
      if (!site.network().setDelay("db", variant)) {
        std::fprintf(stderr, "mv-delay-bench: %s\n", site.network().failure().c_str());
        return 1;
      }
      // A session of its own for each variant and round, so that every request is a logged-in page.
      CookieJar jar;
      if (site.login(jar).status != 302) failed++;
      for (int i = 0; i < requests; i++) {
        auto started = std::chrono::steady_clock::now();
        HttpResponse answer = site.fromClient(kMenu, jar);
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
        if (answer.status != 200 || answer.body.find("Logged in as") == std::string::npos) failed++;
        latencies[variant].push_back(took.count());
      }
    }
  }
  const std::vector<double>& fast = latencies["0"];
  const std::vector<double>& slow = latencies[delay];
  std::printf("| link to the database | requests | p50 ms | p99 ms |\n|---|---|---|---|\n");
  std::printf("| no delay | %zu | %.1f | %.1f |\n", fast.size(), percentile(fast, 0.5),
              percentile(fast, 0.99));
  std::printf("| %s ms | %zu | %.1f | %.1f |\n", delay.c_str(), slow.size(), percentile(slow, 0.5),
              percentile(slow, 0.99));
  std::printf("ratio delayed / no delay: p50 %.1f, p99 %.1f; failed requests: %d\n",
              percentile(slow, 0.5) / std::max(0.001, percentile(fast, 0.5)),
              percentile(slow, 0.99) / std::max(0.001, percentile(fast, 0.99)), failed);
  return failed == 0 ? 0 : 1;
}
