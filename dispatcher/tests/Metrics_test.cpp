// The pieces of the dispatcher's metrics that need no running system: the text format's escapes, numbers
// and histogram buckets, the counters of a public visit from its request to its session's report, and what
// the metrics listener reads from its setting and from a request.
#include "dispatcher/Metrics.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "dispatcher/MetricsListener.h"
#include "dispatcher/PrometheusText.h"

namespace {

// The two escape rules differ: help text has its backslash and line end escaped, while a label
// value also has its double quote escaped, since the quote would end the value early. A raw line
// end in either would split one line of the format into two.
TEST(PrometheusTextTest, LabelValuesAndHelpAreEscapedAndNumbersStayShort) {
  PrometheusText out;
  out.family("morvane_x_total", "counter", "Back\\slash and\nline end.");
  out.sample("morvane_x_total", {{"reason", "a\"b\\c\nd"}}, 3);
  out.sample("morvane_x_total", {{"reason", "half"}}, 0.5);
  // An empty label list leaves the braces out altogether, and a number this large comes out in
  // exponent form.
  out.sample("morvane_x_total", {}, 1e20);
  EXPECT_EQ(out.text(),
            "# HELP morvane_x_total Back\\\\slash and\\nline end.\n"
            "# TYPE morvane_x_total counter\n"
            "morvane_x_total{reason=\"a\\\"b\\\\c\\nd\"} 3\n"
            "morvane_x_total{reason=\"half\"} 0.5\n"
            "morvane_x_total 1e+20\n");
}

TEST(PrometheusTextTest, HistogramBucketsAreCumulativeWithInfinityLast) {
  Histogram histogram({0.1, 1, 10});
  // A bound belongs to its own bucket, so 0.05 and 0.1 both count under 0.1. Adding up gives 2,
  // then 3 with 0.5, still 3 at 10, and 4 only at +Inf, because 20 is beyond the last bound. The
  // sum is 0.05 + 0.1 + 0.5 + 20 = 20.65.
  for (double seconds : {0.05, 0.1, 0.5, 20.0}) histogram.observe(seconds);
  PrometheusText out;
  out.histogram("morvane_wait_seconds", {{"kind", "public_visit"}}, histogram);
  EXPECT_EQ(out.text(),
            "morvane_wait_seconds_bucket{kind=\"public_visit\",le=\"0.1\"} 2\n"
            "morvane_wait_seconds_bucket{kind=\"public_visit\",le=\"1\"} 3\n"
            "morvane_wait_seconds_bucket{kind=\"public_visit\",le=\"10\"} 3\n"
            "morvane_wait_seconds_bucket{kind=\"public_visit\",le=\"+Inf\"} 4\n"
            "morvane_wait_seconds_sum{kind=\"public_visit\"} 20.65\n"
            "morvane_wait_seconds_count{kind=\"public_visit\"} 4\n");
}

// Finds the whole line of one series, or "" if there is none. The line end in front and the space
// behind keep a longer name that merely contains this one from matching. In "\nx 1\n" the match is
// at 0, so 3 characters from position 1 are taken: "x 1". A series on the very first line would
// not be found.
std::string sampleLine(const std::string& text, const std::string& series) {
  const std::size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

TEST(DispatcherMetricsTest, AVisitCountsByHowItEnded) {
  Metrics metrics;
  int requests[4];
  // Only the addresses serve to tell the visits apart; the integers are never given a value.
  for (int& request : requests) metrics.visitQueued(&request);
  // From here on the visit is known by the session's number: the reports below name 100 and 101,
  // not the request.
  metrics.visitHandedOut(&requests[0], 100);
  metrics.visitHandedOut(&requests[1], 101);
  metrics.sessionReported(100, true);
  // A second report of the same session is no second visit, nor is a report of a session nobody asked for.
  metrics.sessionReported(100, true);
  metrics.sessionReported(555, true);
  metrics.sessionReported(101, false);
  metrics.visitAbandoned(&requests[2]);
  metrics.visitCancelled(&requests[3]);
  // Cancelling a request already cancelled must leave the count at 1.
  metrics.visitCancelled(&requests[3]);
  const std::string text = metrics.text(StatusBoard::Figures{});
  EXPECT_EQ(sampleLine(text, "morvane_requests_total{kind=\"public_visit\"}"),
            "morvane_requests_total{kind=\"public_visit\"} 4");
  for (const char* outcome : {"served", "unfinished", "abandoned", "cancelled"}) {
    const std::string series = std::string("morvane_public_visits_total{outcome=\"") + outcome + "\"}";
    EXPECT_EQ(sampleLine(text, series), series + " 1");
  }
  // Only the two visits handed to a session have a finished wait; the abandoned and the cancelled
  // one add nothing here.
  EXPECT_EQ(sampleLine(text, "morvane_pool_queue_wait_seconds_count"),
            "morvane_pool_queue_wait_seconds_count 2");
  // Of those two, only the served visit is timed: session 101, reported as unfinished, leaves the
  // count at 1.
  EXPECT_EQ(sampleLine(text, "morvane_request_duration_seconds_count{kind=\"public_visit\"}"),
            "morvane_request_duration_seconds_count{kind=\"public_visit\"} 1");
  // Without a pool, its gauges stay out.
  EXPECT_EQ(text.find("morvane_pool_sessions"), std::string::npos);
}

// A bare port means the loopback address, so listening on other interfaces has to be asked for.
// The whole value must fit: a trailing space, a host name, an IPv6 address or a port outside 1 to
// 65535 refuses it.
TEST(MetricsListenerTest, TheAddressSettingTakesAPortOrAnIpv4AddressWithOne) {
  struct Case {
    const char* value;
    const char* host;  // null: refused
    int port;
  };
  const Case cases[] = {
      {"9464", "127.0.0.1", 9464},
      {"0.0.0.0:9464", "0.0.0.0", 9464},
      {"192.0.2.10:1", "192.0.2.10", 1},
      {"127.0.0.1:65535", "127.0.0.1", 65535},
      {"", nullptr, 0},
      {"0", nullptr, 0},
      {"65536", nullptr, 0},
      {"localhost:9464", nullptr, 0},
      {"9464 ", nullptr, 0},
      {"-1", nullptr, 0},
      {"[::1]:9464", nullptr, 0},
      {"1.2.3.4:", nullptr, 0},
      {":9464", nullptr, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.value);
    std::optional<MetricsListener::Address> address = MetricsListener::parseAddress(each.value);
    ASSERT_EQ(address.has_value(), each.host != nullptr);
    if (!address) continue;
    // Room for the longest dotted address, 15 characters, and the closing null.
    char text[16];
    // The host is kept in network byte order, as inet_ntop expects, whereas the port is compared
    // below as a plain number.
    inet_ntop(AF_INET, &address->host, text, sizeof text);
    EXPECT_STREQ(text, each.host);
    EXPECT_EQ(address->port, each.port);
  }
}

// A query after the path is ignored and a bare line feed ends a line as well as CR LF does, but
// the method is case-sensitive and a request line without its line end is malformed, even if the
// rest of it is right.
TEST(MetricsListenerTest, OnlyAGetOrHeadOfMetricsIsAScrape) {
  using Asked = MetricsListener::Asked;
  struct Case {
    const char* head;
    Asked asked;
  };
  const Case cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", Asked::Metrics},
      {"GET /metrics?name[]=up HTTP/1.0\n\n", Asked::Metrics},
      {"HEAD /metrics HTTP/1.1\r\n\r\n", Asked::MetricsHead},
      {"GET / HTTP/1.1\r\n\r\n", Asked::NotFound},
      {"GET /metricsx HTTP/1.1\r\n\r\n", Asked::NotFound},
      {"POST /metrics HTTP/1.1\r\n\r\n", Asked::WrongMethod},
      {"get /metrics HTTP/1.1\r\n\r\n", Asked::WrongMethod},
      {"GET /metrics\r\n\r\n", Asked::Malformed},
      {"GET /metrics HTTP/1.1", Asked::Malformed},
      {"GET  /metrics HTTP/1.1\r\n", Asked::Malformed},
      {"GET /metrics SPDY/3\r\n", Asked::Malformed},
      {"", Asked::Malformed},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.head);
    EXPECT_EQ(MetricsListener::parseRequest(each.head), each.asked);
  }
}

}  // namespace
