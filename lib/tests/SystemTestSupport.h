// Helpers of the system-service and log-file tests: temporary folders, environment variables that are put
// back, files read whole or by lines, and child processes.
#ifndef MORVANE_LIB_TESTS_SYSTEMTESTSUPPORT_H_
#define MORVANE_LIB_TESTS_SYSTEMTESTSUPPORT_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/TestChild.h"
#include "testing/TestFiles.h"

// The file's lines without their line ends; a last line without one counts too.
inline std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(readWholeFile(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> splitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Runs one test of this program (usually a DISABLED_ one) in a new process that starts from scratch, without
// what earlier tests left in the process; 0 when it passed.
inline int runTestInFreshProcess(const std::string& testName) {
  return runInChild([&testName] {
    std::string filter = "--gtest_filter=" + testName;
    execl("/proc/self/exe", "test", filter.c_str(), "--gtest_also_run_disabled_tests",
          static_cast<char*>(nullptr));
    return 98;
  });
}

#endif  // MORVANE_LIB_TESTS_SYSTEMTESTSUPPORT_H_
