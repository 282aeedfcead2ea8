// Runs a program as a real child process: with the environment, arguments and standard input a test gives
// it, within a time limit, collecting its standard output and standard error and how it ended. Every test
// that runs a program to its end does it through here.
#ifndef MORVANE_TESTING_PROGRAMRUN_H_
#define MORVANE_TESTING_PROGRAMRUN_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "testing/TestPatience.h"

// What to run and how.
struct ProgramRun {
  // The program, then its arguments. A program without a "/" is looked for in $PATH.
  std::vector<std::string> command;
  // Exactly these variables ("NAME=value" each); without them the program gets this process's environment.
  std::optional<std::vector<std::string>> environment;
  std::string input;
  // Standard input stays open after the input has been written, as a web server may keep it.
  bool keepInputOpen = false;
  // Standard error goes to standard output, the two in the order the program wrote them.
  bool errorIntoOutput = false;
  // A computer name of the program's own (in a namespace of its own); empty keeps the machine's.
  std::string hostName;
  // Standard output is a pipe whose reader has already closed it, as when a web server's client has gone;
  // out stays empty.
  bool outputReaderGone = false;
  // The largest file the program may write, in bytes, as on a disk that is full beyond it; below 0 for none.
  long fileSizeLimit = -1;
  // How long the program may take; it is killed when it takes longer.
  std::chrono::milliseconds patience{kPeerPatienceMilliseconds};
};

// What a run left.
struct ProgramResult {
  // The exit status, 128 + the signal's number when a signal ended it, -1 when it did not end in time (it
  // was killed then). A program that cannot be started exits with 127, 126 when it cannot be renamed.
  int status = -1;
  std::string out;
  std::string err;
};

ProgramResult runProgram(const ProgramRun& run);

// Whether runProgram can give a program a computer name of its own (it needs the right to make namespaces).
bool canRenameHost();

#endif  // MORVANE_TESTING_PROGRAMRUN_H_
