// The check's lines and its summary.
#include "tools/mvcheck/Findings.h"

namespace {

// The number with its noun: 1 gives "1 problem", while 0 and 2 give "0 problems" and "2 problems".
std::string counted(int number, const char* one, const char* many) {
  return std::to_string(number) + " " + (number == 1 ? one : many);
}

}  // namespace

void Findings::problem(const std::string& subject, const std::string& text) {
  ++problems_;
  line("error", subject, text);
}

void Findings::note(const std::string& subject, const std::string& text) { line("note", subject, text); }

void Findings::line(const char* severity, const std::string& subject, const std::string& text) const {
  std::fprintf(out_, "%s: %s: %s\n", severity, subject.c_str(), text.c_str());
  // Flushing after each line shows a finding at once, even if a later check takes long or ends the
  // program.
  std::fflush(out_);
}

void Findings::summary() const {
  // Notes are not counted, so a run that printed only notes still says "no problems found".
  std::string found =
      problems_ == 0 ? "no problems found" : counted(problems_, "problem", "problems") + " found";
  std::fprintf(out_, "mvcheck: %s checked, %s\n",
               counted(environments_, "environment", "environments").c_str(), found.c_str());
}
