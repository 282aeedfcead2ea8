// How fast Regexp recognises the system's lines, measured beside glibc's regcomp/regexec (REG_EXTENDED) on
// the same patterns and lines, and the ratio of the two.
//
// Each pattern is matched on a line it accepts and on one it refuses, in two ways: with the pattern compiled
// once
// ("match"), and compiled for every line as the servers do when they build a Regexp per line read
// ("compile+match"). Both sides hand back the texts of the groups. At the end one ratio line per case: below
// 1 means Regexp is faster.
#include <benchmark/benchmark.h>
#include <regex.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/Regexp.h"

namespace {

struct Case {
  const char* name;
  const char* pattern;
  const char* matching;
  const char* refused;
};

const Case Cases[] = {
    {"LGIN", "^LGIN[ \t]*$", "LGIN", "LGIN public"},
    {"LGIN env", "^LGIN[ \t]+([^ \t]+)$", "LGIN public", "LGIN"},
    {"USER", "^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", "USER alice my secret pass phrase", "USER alice"},
    {"SVAR line", "^SVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", "SVAR serverUrl http://www.example.com/cgi-bin/",
     "SVAR serverUrl"},
    {"SVAR block", "^SVAR[ \t]+([^ \t].*)$", "SVAR clientName", "SVAR"},
    {"UVAR line", "^UVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", "UVAR WIT_template main.html",
     "UVAR WIT_template"},
    {"LGOT", "^LGOT[ \t]*$", "LGOT  ", "LGOT goodbye.html"},
    {"blank line", "^[ \t]*$", "   \t  ", "  homepage = /index.html\n"},
    {"env setting", "^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$",
     "  homepage =  /start page.html \t\n", "# the page shown after a login\n"},
    {"oid", "^(.+::.+)::.+$", "Morvane::HTML_Template::000104729", "Morvane::000104729"},
    {"cookie", "^(.*)MV_SES_ID_WEBHOST=([0-9]+)", "lang=en; MV_SES_ID_WEBHOST=31337; theme=dark",
     "lang=en; theme=dark; MV_SES_ID_OTHER=4711"},
    {"form piece", "^(.+)=(.*)$", "WIT_userid=alice", "WIT_userid"},
    {"abort", "^abort:([a-z]+),([a-z]+)(.*)", "abort:stop,commit,/next.html", "status:ok"},
};

// The group texts of one match, as a caller would keep them.
using Groups = std::vector<std::string>;

bool matchWithRegexp(const Regexp& regexp, const char* line, Groups* groups) {
  std::unique_ptr<RegexpMatch> match = regexp.match(line);
  if (match == nullptr) return false;
  if (groups != nullptr) {
    for (int i = 0; i < RegexpMatch::Slots; i++) groups->push_back(match->get(i));
  }
  benchmark::DoNotOptimize(match->get(0));
  return true;
}

class GlibcRegex {
 public:
  explicit GlibcRegex(const char* pattern) {
    if (regcomp(&regex_, pattern, REG_EXTENDED) != 0) {
      std::fprintf(stderr, "glibc does not compile %s\n", pattern);
      std::abort();
    }
  }
  GlibcRegex(const GlibcRegex&) = delete;
  GlibcRegex& operator=(const GlibcRegex&) = delete;
  ~GlibcRegex() { regfree(&regex_); }

  // Like Regexp: the group texts are copied out of the line, in one block.
  bool match(const char* line, Groups* groups) const {
    regmatch_t found[10];
    if (regexec(&regex_, line, 10, found, 0) != 0) return false;
    std::size_t bytes = 0;
    for (int i = 1; i < 10 && found[i].rm_so >= 0; i++)
      bytes += static_cast<std::size_t>(found[i].rm_eo - found[i].rm_so) + 1;
    std::unique_ptr<char[]> texts(new char[bytes + 1]);
    char* text = texts.get();
    for (int i = 1; i < 10 && found[i].rm_so >= 0; i++) {
      std::size_t length = static_cast<std::size_t>(found[i].rm_eo - found[i].rm_so);
      std::memcpy(text, line + found[i].rm_so, length);
      text[length] = '\0';
      if (groups != nullptr) groups->push_back(text);
      text += length + 1;
    }
    if (groups != nullptr) groups->resize(RegexpMatch::Slots);
    benchmark::DoNotOptimize(texts.get());
    return true;
  }

 private:
  regex_t regex_;
};

// Keeps the time of every run for the ratio lines, and shows the runs as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  // The time of the run named name, or a negative value when it did not run.
  double time(const std::string& name) const {
    auto found = times_.find(name);
    return found == times_.end() ? -1 : found->second;
  }

 private:
  std::map<std::string, double> times_;
};

std::string runName(const char* engine, const char* mode, const Case& c, const char* line) {
  return std::string(engine) + "/" + mode + "/" + c.name + "/" + line;
}

// Both engines must agree on every line, or the comparison means nothing.
bool enginesAgree() {
  bool agree = true;
  for (const Case& c : Cases) {
    Regexp regexp(c.pattern);
    GlibcRegex glibc(c.pattern);
    for (const char* line : {c.matching, c.refused}) {
      Groups ours, theirs;
      bool oursMatched = matchWithRegexp(regexp, line, &ours);
      bool theirsMatched = glibc.match(line, &theirs);
      if (oursMatched != theirsMatched || ours != theirs) {
        std::fprintf(stderr, "%s: Regexp and glibc disagree on \"%s\"\n", c.name, line);
        agree = false;
      }
    }
    if (!regexp.match(c.matching) || regexp.match(c.refused)) {
      std::fprintf(stderr, "%s: the lines of the case are wrong\n", c.name);
      agree = false;
    }
  }
  return agree;
}

void registerRuns() {
  for (const Case& c : Cases) {
    for (const char* kind : {"matching", "refused"}) {
      const char* line = std::strcmp(kind, "matching") == 0 ? c.matching : c.refused;
      benchmark::RegisterBenchmark(runName("Regexp", "match", c, kind).c_str(),
                                   [&c, line](benchmark::State& state) {
                                     Regexp regexp(c.pattern);
                                     for (auto _ : state)
                                       benchmark::DoNotOptimize(matchWithRegexp(regexp, line, nullptr));
                                   });
      benchmark::RegisterBenchmark(runName("glibc", "match", c, kind).c_str(),
                                   [&c, line](benchmark::State& state) {
                                     GlibcRegex glibc(c.pattern);
                                     for (auto _ : state)
                                       benchmark::DoNotOptimize(glibc.match(line, nullptr));
                                   });
      benchmark::RegisterBenchmark(runName("Regexp", "compile+match", c, kind).c_str(),
                                   [&c, line](benchmark::State& state) {
                                     for (auto _ : state) {
                                       Regexp regexp(c.pattern);
                                       benchmark::DoNotOptimize(matchWithRegexp(regexp, line, nullptr));
                                     }
                                   });
      benchmark::RegisterBenchmark(runName("glibc", "compile+match", c, kind).c_str(),
                                   [&c, line](benchmark::State& state) {
                                     for (auto _ : state) {
                                       GlibcRegex glibc(c.pattern);
                                       benchmark::DoNotOptimize(glibc.match(line, nullptr));
                                     }
                                   });
    }
  }
}

void printRatios(const RatioReporter& reporter) {
  std::printf("\n");
  for (const char* mode : {"match", "compile+match"}) {
    double oursTotal = 0, theirsTotal = 0;
    for (const Case& c : Cases) {
      for (const char* kind : {"matching", "refused"}) {
        double ours = reporter.time(runName("Regexp", mode, c, kind));
        double theirs = reporter.time(runName("glibc", mode, c, kind));
        if (ours < 0 || theirs <= 0) continue;
        oursTotal += ours;
        theirsTotal += theirs;
        std::printf("%-14s %-11s %-9s Regexp/glibc time ratio: %.3f  (%.0f ns vs %.0f ns)\n", mode, c.name,
                    kind, ours / theirs, ours, theirs);
      }
    }
    if (theirsTotal > 0) {
      std::printf("%-14s all lines             Regexp/glibc time ratio: %.3f\n\n", mode,
                  oursTotal / theirsTotal);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!enginesAgree()) return 1;
  registerRuns();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
