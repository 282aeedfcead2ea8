// What the check found, printed as it is found: one line a finding, "error: " for what is wrong and "note: "
// for what an administrator should know although it is fine, each with the thing it is about ("environment
// \"sales\"", "port 9999", ...), and at the end the summary that the exit status follows.
#ifndef MORVANE_TOOLS_MVCHECK_FINDINGS_H_
#define MORVANE_TOOLS_MVCHECK_FINDINGS_H_

#include <cstdio>
#include <string>

class Findings {
 public:
  explicit Findings(std::FILE* out) : out_(out) {}

  // "error: SUBJECT: TEXT" and a line end; counts as a problem.
  void problem(const std::string& subject, const std::string& text);
  // "note: SUBJECT: TEXT" and a line end.
  void note(const std::string& subject, const std::string& text);
  // One environment more was read.
  void countEnvironment() { ++environments_; }

  int problems() const { return problems_; }
  // "mvcheck: N environments checked, M problems found" (or "no problems found") and a line end.
  void summary() const;

 private:
  void line(const char* severity, const std::string& subject, const std::string& text) const;

  std::FILE* out_;
  int problems_ = 0;
  int environments_ = 0;
};

#endif  // MORVANE_TOOLS_MVCHECK_FINDINGS_H_
