// The text exposition format (version 0.0.4) that Prometheus scrapes: each family with its HELP and TYPE
// lines and its samples, and the histogram whose buckets it writes. Label values are escaped here, so that no
// value can end a line or a label early.
#ifndef MORVANE_DISPATCHER_PROMETHEUSTEXT_H_
#define MORVANE_DISPATCHER_PROMETHEUSTEXT_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The media type of the text, for an HTTP answer.
inline constexpr const char* kPrometheusContentType = "text/plain; version=0.0.4; charset=utf-8";

// Observations counted into fixed buckets, in seconds.
class Histogram {
 public:
  // upperBounds ascending; the bucket "+Inf" comes on top of them.
  explicit Histogram(std::vector<double> upperBounds);
  void observe(double seconds);

  const std::vector<double>& upperBounds() const { return upperBounds_; }
  // counts()[i]: the observations of at most upperBounds()[i] and above the bound below it.
  const std::vector<std::uint64_t>& counts() const { return counts_; }
  std::uint64_t count() const { return count_; }
  double sum() const { return sum_; }

 private:
  std::vector<double> upperBounds_;
  std::vector<std::uint64_t> counts_;
  std::uint64_t count_ = 0;
  double sum_ = 0;
};

class PrometheusText {
 public:
  using Labels = std::vector<std::pair<std::string, std::string>>;

  // Starts a family; type is "counter", "gauge" or "histogram". Every family's samples follow it at once.
  void family(const std::string& name, const char* type, const std::string& help);
  void sample(const std::string& name, const Labels& labels, double value);
  // The buckets (cumulative, "+Inf" last), _sum and _count of a histogram family's name.
  void histogram(const std::string& name, const Labels& labels, const Histogram& histogram);

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

#endif  // MORVANE_DISPATCHER_PROMETHEUSTEXT_H_
