// Test support: runs a program as a real child process with the given standard input, collects its output and
// exit status, and kills it by its process id when it outlives its time.
#ifndef MORVANE_ZDB_TESTS_TESTPROCESS_H
#define MORVANE_ZDB_TESTS_TESTPROCESS_H

#include <string>
#include <vector>

namespace zdbtest {

struct ProcessResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = std::string(),
                         int timeoutSeconds = 120);

// The mvdb program of this build.
std::string mvdbPath();

}  // namespace zdbtest

#endif  // MORVANE_ZDB_TESTS_TESTPROCESS_H
