// The dispatcher's metrics as a monitor meets them, on an installation of the test's own behind a real
// lighttpd: after a known number of logins, refusals and public visits, "mvstatus --metrics" and the metrics
// listener give the same families, Debian's promtool accepts them, and a real Prometheus that scrapes the
// listener answers the right values on its query API. The example alert rules of docs/monitoring.md pass
// promtool and load into that Prometheus.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/tests/PublicTestSupport.h"
#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "testing/TestPatience.h"
#include "testing/TestPorts.h"
#include "tests/e2e/E2eSupport.h"

using publictest::waitForLog;

namespace {

constexpr int kVisits = 3;

// The value of the sample name{labels} in an exposition text, or nothing.
std::optional<double> sampleOf(const std::string& text, const std::string& series) {
  const std::string prefix = "\n" + series + " ";
  const std::size_t at = ("\n" + text).find(prefix);
  if (at == std::string::npos) return std::nullopt;
  return std::stod(text.substr(at + prefix.size() - 1));
}

// Prometheus, started on a port of its own with a configuration and a storage folder of its own, scraping
// the dispatcher's listener every second; stopped by its process id.
class Prometheus {
 public:
  Prometheus(int metricsPort, const std::string& rules) : port_(unusedPort()) {
    writeWholeFile(folder_.file("rules.yml"), rules);
    writeWholeFile(folder_.file("prometheus.yml"),
                   "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                   "rule_files:\n  - " +
                       folder_.file("rules.yml") +
                       "\n"
                       "scrape_configs:\n  - job_name: morvane\n    static_configs:\n"
                       "      - targets: ['127.0.0.1:" +
                       std::to_string(metricsPort) + "']\n");
    const int log =
        open(folder_.file("prometheus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = spawn({"prometheus", "--config.file=" + folder_.file("prometheus.yml"),
                  "--storage.tsdb.path=" + folder_.file("data"),
                  "--web.listen-address=127.0.0.1:" + std::to_string(port_)},
                 none, log);
    close(none);
    close(log);
  }
  ~Prometheus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Prometheus(const Prometheus&) = delete;
  Prometheus& operator=(const Prometheus&) = delete;

  std::string log() const { return readWholeFile(folder_.file("prometheus.log")); }
  HttpResponse api(const std::string& pathAndQuery) const {
    return httpRequest("http://127.0.0.1:" + std::to_string(port_) + "/api/v1/" + pathAndQuery);
  }
  // The value of an instant query that gives one series, or nothing yet.
  std::optional<double> query(const std::string& expression) const {
    std::string encoded;
    for (unsigned char c : expression) {
      if (std::isalnum(c) || c == '_') {
        encoded += static_cast<char>(c);
      } else {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += hex;
      }
    }
    HttpResponse answer = api("query?query=" + encoded);
    std::smatch value;
    if (answer.status != 200 ||
        !std::regex_search(answer.body, value, std::regex("\"value\":\\[[0-9.]+,\"([^\"]+)\"\\]")))
      return std::nullopt;
    return std::stod(value[1]);
  }

 private:
  TempDir folder_;
  int port_;
  pid_t pid_ = -1;
};

// The rules between the markers of the monitoring page.
std::string exampleRules() {
  const std::string page = readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/docs/monitoring.md");
  const std::string start = "```yaml\ngroups:";
  const std::size_t from = page.find(start);
  if (from == std::string::npos) return "";
  const std::size_t to = page.find("```\n", from + 8);
  return page.substr(from + 8, to - from - 8);
}

class MetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  std::string P() const { return installation.location(); }

  ProgramResult run(const std::vector<std::string>& command, const std::string& input = "") {
    ProgramRun each;
    each.command = command;
    each.input = input;
    each.patience = std::chrono::minutes(1);
    return runProgram(each);
  }

  std::string metrics() { return run({P() + "sbin/mvstatus", "--metrics"}).out; }

  // A pool of one session with a public template, room for two private sessions beside it, and the metrics
  // listener on metricsPort; returns once the pool's session has reported.
  void serve() {
    ASSERT_TRUE(installation.mvdbWithInput({"user", "add", "pooltest"}, "pool-secret\n"));
    ASSERT_TRUE(installation.mvdbWithInput({"user", "add", "clerk"}, "clerk-secret\n"));
    const std::string hello = P() + "demo/hello.mustache";
    writeWholeFile(hello, "Hello from the public.\n");
    ASSERT_TRUE(installation.mvdb({"template", "put", "pool/hello", hello, "--public"}));
    const std::string environment = P() + "demo/metrics-public.env";
    writeWholeFile(environment, "dbname = gallery\ndbenvfile = " + P() +
                                    "db/gallery.dbenv\nuserid = pooltest\npasswd = pool-secret\n");
    ASSERT_EQ(run({P() + "sbin/mvimpenv", "-f", environment, "-r", "public", "-y"}).status, 0);
    installation.writeServerEnvironment(
        "maxconnection = 3\nnumberpublicsessions = 1\nserverlog = " + P() +
        "log/pool.log\nserverloglevel = 2\nmetricsaddress = " + std::to_string(metricsPort) + "\n");
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    ASSERT_TRUE(waitForLog(P() + "log/pool.log", "Session available "))
        << readWholeFile(P() + "log/pool.log");
  }

  // Two private logins, one refused for the limit, and kVisits public visits one after the other; returns
  // once the pool's session has reported the last of them done.
  void useTheSite() {
    CookieJar demo;
    CookieJar clerk;
    CookieJar third;
    ASSERT_EQ(logIn(installation.site(), demo, "demo", "demo", "demo").status, 302);
    ASSERT_EQ(logIn(installation.site(), clerk, "demo", "clerk", "clerk-secret").status, 302);
    HttpResponse refused = logIn(installation.site(), third, "demo", "demo", "demo");
    ASSERT_NE(refused.body.find("Too many users"), std::string::npos) << refused.body;
    for (int i = 0; i < kVisits; ++i) {
      HttpResponse page = httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=pool/hello");
      ASSERT_NE(page.body.find("Hello from the public.\n"), std::string::npos) << page.status << page.body;
    }
    ASSERT_TRUE(waitUntil(
        [&] {
          return sampleOf(metrics(), "morvane_public_visits_total{outcome=\"served\"}") == double(kVisits);
        },
        std::chrono::seconds(20)))
        << metrics();
  }

  E2eInstallation installation;
  int metricsPort = unusedPort();
};

TEST_F(MetricsTest, TheFiguresOfARunningSystemPassPromtoolAndReachPrometheus) {
  if (run({"sh", "-c", "command -v promtool && command -v prometheus"}).status != 0)
    GTEST_SKIP() << "promtool and prometheus are needed (scripts/install-deps.sh installs them)";
  ASSERT_NO_FATAL_FAILURE(serve());
  ASSERT_NO_FATAL_FAILURE(useTheSite());

  const std::string text = metrics();
  ProgramResult checked = run({"promtool", "check", "metrics"}, text);
  EXPECT_EQ(checked.status, 0) << checked.out << checked.err << text;
  struct Expected {
    std::string series;
    double value;
  };
  const Expected expected[] = {
      // The pool's login comes in on the same service as the private ones.
      {"morvane_logins_total{outcome=\"started\"}", 3},
      {"morvane_logins_total{outcome=\"refused\"}", 1},
      {"morvane_login_refusals_total{reason=\"too_many_users\"}", 1},
      {"morvane_login_refusals_total{reason=\"descriptor_limit\"}", 0},
      {"morvane_requests_total{kind=\"login\"}", 4},
      {"morvane_requests_total{kind=\"public_visit\"}", kVisits},
      {"morvane_connection_servers", 3},
      {"morvane_connection_servers_limit", 3},
      {"morvane_private_sessions", 2},
      {"morvane_pool_size", 1},
      {"morvane_pool_sessions{state=\"free\"}", 1},
      {"morvane_pool_sessions{state=\"in_use\"}", 0},
      {"morvane_pool_queue_length", 0},
      {"morvane_pool_logins_total{outcome=\"succeeded\"}", 1},
      {"morvane_pool_logins_total{outcome=\"failed\"}", 0},
      {"morvane_pool_session_restarts_total{reason=\"busy_timeout\"}", 0},
      {"morvane_public_visits_total{outcome=\"cancelled\"}", 0},
      {"morvane_pool_queue_wait_seconds_count", kVisits},
      {"morvane_pool_queue_wait_seconds_bucket{le=\"+Inf\"}", kVisits},
      {"morvane_request_duration_seconds_count{kind=\"public_visit\"}", kVisits},
  };
  for (const Expected& each : expected)
    EXPECT_EQ(sampleOf(text, each.series), each.value) << each.series << "\n" << text;
  // Neither the accounts, their passwords nor an address of a peer.
  for (const char* secret : {"pool-secret", "clerk", "demo", "pooltest", "127.0.0.1"})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;

  // The listener answers the same families, and nothing but a scrape of /metrics.
  const std::string listener = "http://127.0.0.1:" + std::to_string(metricsPort);
  HttpResponse scraped = httpRequest(listener + "/metrics");
  EXPECT_EQ(scraped.status, 200);
  EXPECT_EQ(scraped.header("Content-Type").value_or(""), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_EQ(sampleOf(scraped.body, "morvane_requests_total{kind=\"public_visit\"}"), double(kVisits));
  EXPECT_EQ(httpRequest(listener + "/").status, 404);
  EXPECT_EQ(httpRequest(listener + "/metrics", "", std::string("a=b")).status, 405);

  const std::string rules = exampleRules();
  ASSERT_NE(rules, "") << "docs/monitoring.md has no example rules";
  TempDir folder;
  writeWholeFile(folder.file("rules.yml"), rules);
  ProgramResult rulesChecked = run({"promtool", "check", "rules", folder.file("rules.yml")});
  EXPECT_EQ(rulesChecked.status, 0) << rulesChecked.out << rulesChecked.err;

  Prometheus prometheus(metricsPort, rules);
  for (const Expected& each :
       {Expected{"morvane_public_visits_total{outcome=\"served\"}", kVisits},
        Expected{"morvane_logins_total{outcome=\"started\"}", 3},
        Expected{"morvane_login_refusals_total{reason=\"too_many_users\"}", 1},
        Expected{"morvane_private_sessions", 2}, Expected{"morvane_pool_sessions{state=\"free\"}", 1},
        Expected{"morvane_request_duration_seconds_count{kind=\"public_visit\"}", kVisits},
        Expected{"up{job=\"morvane\"}", 1}}) {
    EXPECT_TRUE(
        waitUntil([&] { return prometheus.query(each.series) == each.value; }, std::chrono::seconds(30)))
        << each.series << " is " << prometheus.query(each.series).value_or(-1) << "\n"
        << prometheus.log();
  }
  HttpResponse loaded = prometheus.api("rules");
  EXPECT_NE(loaded.body.find("\"name\":\"MorvanePoolLoginsFailing\""), std::string::npos) << loaded.body;
}

// A wrong address, or one whose port is taken, costs the listener and nothing else: the event log says why,
// and the dispatcher serves and answers mvstatus --metrics all the same.
TEST_F(MetricsTest, AnAddressThatCannotBeUsedIsReportedAndTheDispatcherRunsOn) {
  const int taken = unusedPort();
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(taken));
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  struct Case {
    std::string value;
    std::string reported;
  };
  const Case cases[] = {
      {"localhost:9464", "Metrics: metricsaddress \"localhost:9464\" is neither PORT nor IPV4ADDRESS:PORT"},
      {std::to_string(taken), "Metrics: cannot listen on " + std::to_string(taken)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.value);
    installation.writeServerEnvironment("metricsaddress = " + each.value + "\n");
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    EXPECT_TRUE(waitUntil(
        [&] { return readWholeFile(installation.eventLog()).find(each.reported) != std::string::npos; },
        std::chrono::seconds(10)))
        << readWholeFile(installation.eventLog());
    EXPECT_NE(sampleOf(metrics(), "morvane_connection_servers"), std::nullopt);
    installation.stopServers();
  }
  close(holder);
}

}  // namespace
