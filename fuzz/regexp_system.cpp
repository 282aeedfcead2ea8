// Fuzzes the patterns the system recognises its lines with (protocol commands, environment lines, cookies,
// object references, template status lines) on arbitrary subjects. Each must finish within its budget on
// every subject, agree with the C library's POSIX matcher on whether and where a match starts, and keep the
// properties of RegexpOracle.h.
#include <regex.h>

#include <string>
#include <vector>

#include "fuzz/RegexpOracle.h"
#include "lib/RegexpCompiler.h"

namespace {

// The patterns as the servers and front ends write them, with "host" for the computer name.
const char* const kSystemPatterns[] = {
    "^(.+)=(.*)$",
    "^(.*)MV_SES_ID_host=([0-9]+)",
    "^(.*)MV_SES_KEY_host=([0-9A-Fa-f]+)",
    "^(.+::.+)::.+$",
    "^....[ \t]+([^ \t]+)[ \t]+([^ \t].*)$",
    "^LGIN[ \t]*$",
    "^LGIN[ \t]+([^ \t]+)$",
    "^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$",
    "^SESS[ \t]+([0-9]+)[ \t]+([^ \t]+)$",
    "^SESS[ \t]+([0-9]+)$",
    "^LGOT[ \t]*$",
    "^LGOT[ \t]+([^ \t]+)$",
    "^SVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$",
    "^SVAR[ \t]+([^ \t].*)$",
    "^UVAR[ \t]+([^ \t]+)[ \t]+([^ \t].*)$",
    "^UVAR[ \t]+([^ \t].*)$",
    "error:(.*)",
    "^abort:([a-z]+),([a-z]+)(.*)",
    "^,(.*)",
    "^[ \t]*$",
    "^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$",
};

struct SystemPattern {
  std::unique_ptr<RegexpProgram> program;
  regex_t posix;
};

std::vector<SystemPattern>* patterns;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  patterns = new std::vector<SystemPattern>();
  for (const char* text : kSystemPatterns) {
    SystemPattern pattern;
    pattern.program = compileRegexp(text);
    fuzzCheck(regcomp(&pattern.posix, text, REG_EXTENDED) == 0, "the C library compiles the pattern");
    patterns->push_back(std::move(pattern));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string subject = fuzzText(data, size);
  for (const SystemPattern& pattern : *patterns) {
    bool matched;
    RegexpCaptures captures;
    fuzzCheck(checkedRun(*pattern.program, subject.c_str(), &matched, &captures),
              "a pattern of the system matches within its budget");
    regmatch_t whole;
    const bool posixMatched = regexec(&pattern.posix, subject.c_str(), 1, &whole, 0) == 0;
    fuzzCheck(matched == posixMatched, "the POSIX matcher agrees on whether the pattern matches");
    if (matched) {
      fuzzCheck(captures.starts[0] - subject.c_str() == whole.rm_so,
                "the POSIX matcher agrees on where the leftmost match starts");
    }
    checkMatch(*pattern.program, subject.c_str());
  }
  return 0;
}
