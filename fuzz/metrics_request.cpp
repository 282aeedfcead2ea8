// Fuzzes what the dispatcher's metrics listener reads: the head of an HTTP request and the metricsaddress
// setting, and the text format's escape of a label value. The input's first line is the setting; all of it
// is the request's head and the label value. Properties: a scrape is only a GET or HEAD whose target is
// /metrics; an address that parses has a port from 1 to 65535; an escaped label value never ends its line.
#include <algorithm>
#include <cstdint>
#include <string>

#include "dispatcher/MetricsListener.h"
#include "dispatcher/PrometheusText.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = fuzzText(data, size);
  const MetricsListener::Asked asked = MetricsListener::parseRequest(text);
  if (asked == MetricsListener::Asked::Metrics)
    fuzzCheck(text.starts_with("GET /metrics"), "a scrape is a GET of /metrics");
  if (asked == MetricsListener::Asked::MetricsHead)
    fuzzCheck(text.starts_with("HEAD /metrics"), "a scrape is a HEAD of /metrics");

  if (auto address = MetricsListener::parseAddress(text.substr(0, text.find('\n'))))
    fuzzCheck(address->port >= 1 && address->port <= 65535, "the port lies in 1 to 65535");

  PrometheusText out;
  out.sample("morvane_x", {{"reason", text}}, 1);
  fuzzCheck(std::count(out.text().begin(), out.text().end(), '\n') == 1, "a sample is one line");
  return 0;
}
