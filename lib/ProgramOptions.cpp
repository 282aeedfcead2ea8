// The shared answer of the installed programs to --help, --version and options they do not know.
#include "lib/ProgramOptions.h"

#include <cstdio>
#include <cstring>

#ifndef MORVANE_VERSION
#error "the build passes the product's version as MORVANE_VERSION"
#endif

// Walks the command line once from left to right, and the first word that calls for an answer ends
// the walk with an exit status. What accept() and optionsEndAtFirstOperand() store steers that
// walk, so both must be called before answer(). The program name and usage are kept as pointers
// and must outlive the object.
ProgramOptions::ProgramOptions(const char* program, const char* usage, int refusalStatus)
    : program_(program), usage_(usage), refusalStatus_(refusalStatus) {}

ProgramOptions& ProgramOptions::accept(const char* option, Argument argument) {
  options_.emplace_back(option, argument);
  return *this;
}

ProgramOptions& ProgramOptions::optionsEndAtFirstOperand() {
  optionsEndAtFirstOperand_ = true;
  return *this;
}

std::string ProgramOptions::versionText(const char* program) {
  return std::string(program) + " (Morvane) " + MORVANE_VERSION + "\n";
}

int ProgramOptions::answer(int argc, char** argv) const {
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (std::strcmp(word, "--") == 0) break;
    if (word[0] != '-' || word[1] == '\0') {
      if (optionsEndAtFirstOperand_) break;
      continue;
    }
    if (std::strcmp(word, "--help") == 0) {
      std::fputs(usage_, stdout);
      // Flushing here lets a failed write to standard output show as status 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(word, "--version") == 0) {
      std::fputs(versionText(program_).c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    bool known = false;
    for (const auto& [name, argument] : options_) {
      // The whole word must match: with "-f" accepted, "-fx" is still unknown.
      if (name != word) continue;
      known = true;
      // Skips the value, so "--help" after such an option is not answered.
      if (argument == TakesValue) ++i;
      break;
    }
    if (!known) {
      std::fprintf(stderr, "%s: unknown option %s\n%s", program_, word, usage_);
      return refusalStatus_;
    }
  }
  return kGoOn;
}
