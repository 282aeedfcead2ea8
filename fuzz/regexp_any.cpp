// Fuzzes the regular expression compiler and matcher on arbitrary patterns: the input is a pattern, a NUL
// and a subject (without a NUL the pattern is its own subject). A pattern that does not compile is refused
// with one of the engine's faults; one that does must match any subject without a fault, inside its budget
// or with RegexpTooComplexException, and with the properties of RegexpOracle.h.
#include <string>

#include "fuzz/RegexpOracle.h"
#include "lib/RegexpCompiler.h"

namespace {

// Far below the budget of the system's matches: under the fuzzer's instrumentation a step costs a hundred
// times more, and the patterns that backtrack without bound, which the fuzzer finds often, would take it a
// second each.
constexpr unsigned long kBaseSteps = 1ul << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string pattern = input.substr(0, nul);
  const std::string subject = nul == std::string::npos ? pattern : fuzzText(data + nul + 1, size - nul - 1);

  std::unique_ptr<RegexpProgram> program;
  try {
    program = compileRegexp(pattern.c_str());
  } catch (const RegexpException& fault) {
    fuzzCheck(std::strcmp(fault.name(), "RegexpException") == 0, "a pattern is refused with a fault");
    return 0;
  }
  fuzzCheck(program->size < RegexpProgram::MaxSize, "a program stays below its largest size");
  fuzzCheck(program->groups >= 0 && program->groups < RegexpProgram::Groups, "at most nine groups");
  checkMatch(*program, subject.c_str(), kBaseSteps);
  return 0;
}
