// Programs that the uninstaller's tests run: one run to its end within a time limit, with what it wrote on
// standard output and standard error, and a program in the background until the test ends it.
#ifndef MORVANE_TOOLS_UNINSTSVC_TESTS_PROGRAMRUN_H_
#define MORVANE_TOOLS_UNINSTSVC_TESTS_PROGRAMRUN_H_

#include <sys/types.h>

#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;  // the exit status, 128 + the signal for a signal, -1 when it did not end in time
  std::string output;
  std::string errors;
};

// Runs arguments[0] with the test's environment and /dev/null as standard input.
ProgramResult runProgram(const std::vector<std::string>& arguments);

// A program running beside the test, its standard output on a pipe and its standard error in the file
// errorFile (the test's own standard error when empty); killed and collected at the end.
class BackgroundProgram {
 public:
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

#endif  // MORVANE_TOOLS_UNINSTSVC_TESTS_PROGRAMRUN_H_
