// Fuzzes the patterns the system recognises its lines with (protocol commands, environment lines, cookies,
// object references, template status lines) on arbitrary subjects. Each must finish within its budget on
// every subject, agree with the C library's POSIX matcher on whether and where a match starts, and keep the
// properties of RegexpOracle.h.
#include <regex.h>

#include <string>
#include <vector>

#include "fuzz/RegexpOracle.h"
#include "lib/EnvironmentFile.h"
#include "lib/RegexpCompiler.h"

namespace {

// The patterns as the servers and front ends write them, with "host" for the computer name, and the longest
// subject each is given (0: no limit of its own). The environment file reader gives its patterns a line of
// its buffer at most.
constexpr std::size_t kLineOfAnEnvironmentFile = EnvironmentFile::LineBufferSize - 1;

struct PatternText {
  const char* text;
  std::size_t longestSubject;
};

const PatternText kSystemPatterns[] = {
    {"^(.+)=(.*)$", 0},
    {"^(.*)MV_SES_ID_host=([0-9]+)", 0},
    {"^(.*)MV_SES_KEY_host=([0-9A-Fa-f]+)", 0},
    {"^(.+::.+)::.+$", 0},
    {"^....[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", 0},
    {"^LGIN[ \t]*$", 0},
    {"^LGIN[ \t]+([^ \t]+)$", 0},
    {"^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", 0},
    {"^SESS[ \t]+([0-9]+)[ \t]+([^ \t]+)$", 0},
    {"^SESS[ \t]+([0-9]+)$", 0},
    {"^LGOT[ \t]*$", 0},
    {"^LGOT[ \t]+([^ \t]+)$", 0},
    {"^SVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", 0},
    {"^SVAR[ \t]+([^ \t].*)$", 0},
    {"^UVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$", 0},
    {"^UVAR[ \t]+([^ \t].*)$", 0},
    {"error:(.*)", 0},
    {"^abort:([a-z]+),([a-z]+)(.*)", 0},
    {"^,(.*)", 0},
    {"^[ \t]*$", kLineOfAnEnvironmentFile},
    {"^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$", kLineOfAnEnvironmentFile},
};

struct SystemPattern {
  std::unique_ptr<RegexpProgram> program;
  regex_t posix;
  std::size_t longestSubject;
};

std::vector<SystemPattern>* patterns;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  patterns = new std::vector<SystemPattern>();
  for (const PatternText& text : kSystemPatterns) {
    SystemPattern pattern;
    pattern.program = compileRegexp(text.text);
    pattern.longestSubject = text.longestSubject;
    fuzzCheck(regcomp(&pattern.posix, text.text, REG_EXTENDED) == 0, "the C library compiles the pattern");
    patterns->push_back(std::move(pattern));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text = fuzzText(data, size);
  for (const SystemPattern& pattern : *patterns) {
    const std::string subject = pattern.longestSubject > 0 ? text.substr(0, pattern.longestSubject) : text;
    bool matched;
    RegexpCaptures captures;
    fuzzCheck(checkedRun(*pattern.program, subject.c_str(), RegexpBaseSteps, &matched, &captures),
              "a pattern of the system matches within its budget");
    regmatch_t whole;
    const bool posixMatched = regexec(&pattern.posix, subject.c_str(), 1, &whole, 0) == 0;
    fuzzCheck(matched == posixMatched, "the POSIX matcher agrees on whether the pattern matches");
    if (matched) {
      fuzzCheck(captures.starts[0] - subject.c_str() == whole.rm_so,
                "the POSIX matcher agrees on where the leftmost match starts");
    }
    checkMatch(*pattern.program, subject.c_str(), RegexpBaseSteps);
  }
  return 0;
}
