// A program that runs beside a test until the test ends it (the private bus, the stand-in for systemd's
// manager): its standard output on a pipe, to wait for the line that says it is ready.
#ifndef MORVANE_TOOLS_UNINSTSVC_TESTS_BACKGROUNDPROGRAM_H_
#define MORVANE_TOOLS_UNINSTSVC_TESTS_BACKGROUNDPROGRAM_H_

#include <sys/types.h>

#include <string>
#include <vector>

class BackgroundProgram {
 public:
  // Runs arguments[0] with the test's environment, /dev/null as standard input and standard error in the
  // file errorFile (the test's own standard error when empty). It is killed and collected at the end.
  explicit BackgroundProgram(const std::vector<std::string>& arguments, const std::string& errorFile = "");
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  // Its first line of standard output, without the line end; empty when none comes within the patience.
  std::string firstLine();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

#endif  // MORVANE_TOOLS_UNINSTSVC_TESTS_BACKGROUNDPROGRAM_H_
