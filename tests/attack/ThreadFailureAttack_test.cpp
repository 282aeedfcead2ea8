// A task of a thread that throws what the library does not (a std::exception, a value of no exception type)
// ends its thread alone: the process lives on, and the event log, where a server's administrator looks,
// has one line for each.
#include <gtest/gtest.h>

#include <string>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"

namespace {

int countOf(const std::string& content, const std::string& text) {
  int count = 0;
  for (std::size_t at = content.find(text); at != std::string::npos; at = content.find(text, at + 1)) ++count;
  return count;
}

TEST(ThreadFailureAttackTest, AThrowingTaskEndsItsThreadAndIsLoggedOnce) {
  TempDir folder;
  const std::string events = folder.path() + "/events.log";
  ScopedEnv eventLog("MORVANE_EVENTLOG", events.c_str());
  ProgramRun run;
  run.command = {MORVANE_THROWING_TASKS};
  ProgramResult result = runProgram(run);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "alive\n");
  const std::string logged = readWholeFile(events);
  EXPECT_EQ(countOf(logged, "\n"), 2) << logged;
  EXPECT_EQ(countOf(logged, "Unexpected failure: the task's own failure in a thread; the thread ends.\n"), 1)
      << logged;
  EXPECT_EQ(countOf(logged, "Unexpected failure of an unknown kind in a thread; the thread ends.\n"), 1)
      << logged;
}

}  // namespace
