// The program runner against real programs: what reaches the program (arguments, environment, input) and
// what comes back (output, errors, how it ended), the time limit, and programs that do not read their input
// or cannot be started.
#include "testing/ProgramRun.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "testing/TestChild.h"

namespace {

ProgramRun shell(const std::string& script) {
  ProgramRun run;
  run.command = {"/bin/sh", "-c", script, "sh"};
  return run;
}

TEST(ProgramRunTest, ProgramsEndAndTheirOutputComesBack) {
  const struct {
    const char* script;
    int status;
    std::string out;
    const char* err;
  } cases[] = {
      {"printf 'out'; printf 'err' >&2", 0, "out", "err"},
      {"exit 3", 3, "", ""},
      {"kill -TERM $$", 128 + SIGTERM, "", ""},
      {"printf 'a\\0b'", 0, std::string("a\0b", 3), ""},
  };
  for (const auto& c : cases) {
    ProgramResult result = runProgram(shell(c.script));
    EXPECT_EQ(result.status, c.status) << c.script;
    EXPECT_EQ(result.out, c.out) << c.script;
    EXPECT_EQ(result.err, c.err) << c.script;
  }
}

TEST(ProgramRunTest, ArgumentsAndInputReachTheProgram) {
  ProgramRun run = shell("printf '%s|' \"$@\"; cat");
  run.command.insert(run.command.end(), {"one", "two words", ""});
  run.input = "from standard input\r\n";
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "one|two words||from standard input\r\n");
}

TEST(ProgramRunTest, TheEnvironmentIsExactlyTheOneGivenOrElseThisProcesssOwn) {
  ProgramRun exact = shell("env");
  exact.environment = std::vector<std::string>{"MV_ONE=1", "MV_TWO=two words"};
  ProgramResult given = runProgram(exact);
  EXPECT_EQ(given.status, 0) << given.err;
  // The shell may add PWD and the like; nothing of this process's environment may come through.
  EXPECT_NE(given.out.find("MV_ONE=1\n"), std::string::npos) << given.out;
  EXPECT_NE(given.out.find("MV_TWO=two words\n"), std::string::npos) << given.out;
  EXPECT_EQ(given.out.find("MV_INHERITED="), std::string::npos) << given.out;

  ScopedEnv inherited("MV_INHERITED", "yes");
  ProgramResult own = runProgram(shell("printf '%s' \"$MV_INHERITED\""));
  EXPECT_EQ(own.out, "yes");
}

TEST(ProgramRunTest, ManyBytesEachWayDoNotStallTheRun) {
  // More than a pipe holds in both directions at once: the runner must write and read together.
  ProgramRun run = shell("cat; head -c 300000 /dev/zero >&2");
  run.input = std::string(1 << 20, 'x');
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, run.input);
  EXPECT_EQ(result.err.size(), 300000u);
}

TEST(ProgramRunTest, AProgramThatLeavesItsInputUnreadEndsTheRunNormally) {
  ProgramRun run = shell("printf done");
  run.input = std::string(1 << 20, 'x');
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "done");
}

TEST(ProgramRunTest, InputStaysOpenWhenAsked) {
  // head ends after its bytes; cat would wait for an end of input that never comes.
  ProgramRun kept = shell("head -c 5; printf '|'");
  kept.input = "12345 and more";
  kept.keepInputOpen = true;
  ProgramResult result = runProgram(kept);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "12345|");

  ProgramRun waiting = shell("cat");
  waiting.input = "x";
  waiting.keepInputOpen = true;
  waiting.patience = std::chrono::milliseconds(300);
  EXPECT_EQ(runProgram(waiting).status, -1);
}

TEST(ProgramRunTest, ErrorsCanJoinTheOutputInTheirOrder) {
  ProgramRun run = shell("printf 1; printf 2 >&2; printf 3");
  run.errorIntoOutput = true;
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.out, "123");
  EXPECT_EQ(result.err, "");
}

TEST(ProgramRunTest, AProgramThatTakesTooLongIsKilled) {
  ProgramRun run = shell("echo $$; exec sleep 60");
  run.patience = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  pid_t pid = std::stoi(result.out);
  EXPECT_FALSE(isRunning(pid));
}

TEST(ProgramRunTest, ProgramsAreFoundInThePathUnlessTheyNameAFolder) {
  ProgramRun found;
  found.command = {"sh", "-c", "printf found"};
  EXPECT_EQ(runProgram(found).out, "found");

  ProgramRun missing;
  missing.command = {"/nonexistent/mv-no-such-program"};
  EXPECT_EQ(runProgram(missing).status, 127);
  EXPECT_THROW(runProgram(ProgramRun{}), std::invalid_argument);
}

TEST(ProgramRunTest, AProgramCanHaveAComputerNameOfItsOwn) {
  if (!canRenameHost()) GTEST_SKIP() << "the computer name of a test process cannot be changed here";
  ProgramRun run = shell("uname -n");
  run.hostName = "mv-own-name";
  EXPECT_EQ(runProgram(run).out, "mv-own-name\n");
}

}  // namespace
