// Writing the exposition format: numbers as Go's strconv writes them for Prometheus, escapes as it reads
// them.
#include "dispatcher/PrometheusText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char text[32];
  // Whole numbers in full, as a bucket bound "10" or a count reads best.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
  }
  std::snprintf(text, sizeof text, "%.17g", value);
  // The shortest form that reads back the same, so that whole counts stay whole.
  for (int precision = 1; precision < 17; ++precision) {
    char shorter[32];
    std::snprintf(shorter, sizeof shorter, "%.*g", precision, value);
    if (std::strtod(shorter, nullptr) == value) return shorter;
  }
  return text;
}

// Backslash, double quote and line feed are the characters a label value escapes; HELP text escapes the
// backslash and the line feed only.
std::string escaped(const std::string& value, bool quote) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' && quote) {
      out += "\\\"";
    } else {
      out += c;
    }
  }
  return out;
}

std::string labelText(const PrometheusText::Labels& labels) {
  if (labels.empty()) return "";
  std::string text = "{";
  for (const auto& [name, value] : labels) {
    if (text.size() > 1) text += ",";
    text += name + "=\"" + escaped(value, true) + "\"";
  }
  return text + "}";
}

}  // namespace

Histogram::Histogram(std::vector<double> upperBounds)
    : upperBounds_(std::move(upperBounds)), counts_(upperBounds_.size() + 1, 0) {}

void Histogram::observe(double seconds) {
  const auto bucket =
      std::lower_bound(upperBounds_.begin(), upperBounds_.end(), seconds) - upperBounds_.begin();
  ++counts_[static_cast<std::size_t>(bucket)];
  ++count_;
  sum_ += seconds;
}

void PrometheusText::family(const std::string& name, const char* type, const std::string& help) {
  text_ += "# HELP " + name + " " + escaped(help, false) + "\n";
  text_ += "# TYPE " + name + " " + type + "\n";
}

void PrometheusText::sample(const std::string& name, const Labels& labels, double value) {
  text_ += name + labelText(labels) + " " + number(value) + "\n";
}

void PrometheusText::histogram(const std::string& name, const Labels& labels, const Histogram& histogram) {
  std::uint64_t below = 0;
  for (std::size_t i = 0; i <= histogram.upperBounds().size(); ++i) {
    below += histogram.counts()[i];
    Labels bucket = labels;
    const double bound = i < histogram.upperBounds().size() ? histogram.upperBounds()[i] : INFINITY;
    bucket.emplace_back("le", number(bound));
    sample(name + "_bucket", bucket, static_cast<double>(below));
  }
  sample(name + "_sum", labels, histogram.sum());
  sample(name + "_count", labels, static_cast<double>(histogram.count()));
}
