// Routing of log messages by kind and level, to files or to the event log.
#include "lib/LogInfo.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib/Exception.h"
#include "lib/System.h"
#include "lib/tests/SystemTestSupport.h"
#include "testing/TestChild.h"

namespace {

class LogInfoTest : public ::testing::Test {
 protected:
  std::string content(const char* name) { return readWholeFile(dir_.file(name)); }

  // The events' type, id and text fields.
  std::vector<std::string> events() {
    std::vector<std::string> result;
    for (const std::string& line : readLines(events_)) {
      std::vector<std::string> fields = splitAt(line, '\t');
      // Leaves out the first of the five fields. A line with another number of fields is kept with
      // a mark, so that it fails the comparison instead of vanishing.
      result.push_back(fields.size() == 5 ? fields[1] + " " + fields[2] + " " + fields[3] + " " + fields[4]
                                          : "malformed: " + line);
    }
    return result;
  }

  // The order of these three members matters: events_ is built from dir_, and eventLog_ from
  // events_. They are destroyed in reverse, so the variable is dealt with before the folder goes.
  TempDir dir_;
  std::string events_ = dir_.file("events.log");
  ScopedEnv eventLog_{"MORVANE_EVENTLOG", events_.c_str()};
};

// A message is written when its level is not above the configured one: level 2 is dropped at 1 and
// written at 2, and level 0 is written even at 0.
TEST_F(LogInfoTest, LevelsDecideWhatIsWritten) {
  struct Case {
    int configured;
    int level;
    bool written;
  } cases[] = {{0, 1, false}, {1, 1, true}, {1, 2, false}, {2, 1, true}, {2, 2, true}, {0, 0, true}};
  const struct Kind {
    int kind;
    const char* file;
  } kinds[] = {{LogInfo::AccessLog, "a.log"}, {LogInfo::ErrorLog, "e.log"}, {LogInfo::DebugLog, "d.log"}};
  for (const Kind& k : kinds) {
    for (const Case& c : cases) {
      // A new folder for each case, so that a file left by an earlier one cannot pass for this
      // one's output.
      TempDir dir;
      LogInfo info;
      info.setAccessLog(dir.file("a.log").c_str());
      info.setErrorLog(dir.file("e.log").c_str());
      info.setDebugLog(dir.file("d.log").c_str());
      // All three kinds get the same level, so the kind passed to log() alone decides which file
      // is written.
      info.setAccessLevel(c.configured);
      info.setErrorLevel(c.configured);
      info.setDebugLevel(c.configured);
      info.log(k.kind, "line\n", c.level);
      EXPECT_EQ(readWholeFile(dir.file(k.file)), c.written ? "line\n" : "")
          << "kind " << k.kind << " level " << c.configured << " message " << c.level;
      // Only the file of the message's kind is touched.
      for (const Kind& other : kinds) {
        if (other.kind != k.kind) {
          EXPECT_FALSE(std::filesystem::exists(dir.file(other.file)));
        }
      }
    }
  }
  // With a file set for each kind, nothing may reach the event log, not even the messages that
  // were dropped.
  EXPECT_FALSE(std::filesystem::exists(events_));
}

// An access message becomes an Information event with id 2 and an error message an Error event
// with id 1, while debug messages are never events, even at a sufficient level. The message's line
// end is not part of the event, or readLines would give extra lines marked malformed.
TEST_F(LogInfoTest, WithoutFilesAccessAndErrorMessagesAreEvents) {
  LogInfo info(String("Morvane"));
  info.setAccessLevel(1);
  info.setErrorLevel(1);
  info.setDebugLevel(2);
  info.log(LogInfo::AccessLog, "Login:ok user=bob\n", 1);
  info.log(LogInfo::ErrorLog, "Failed to access the environment.\n", 1);
  info.log(LogInfo::DebugLog, "never an event\n", 1);
  info.log(LogInfo::AccessLog, "too detailed\n", 2);
  // The second argument is a number to be logged as the text "3006"; the level is the 1 after it.
  info.log(LogInfo::ErrorLog, 3006, 1);
  std::vector<std::string> expected = {
      "Morvane Information 2 Login:ok user=bob",
      "Morvane Error 1 Failed to access the environment.",
      "Morvane Error 1 3006",
  };
  EXPECT_EQ(events(), expected);
}

// No level is set, so this also shows that a new LogInfo starts below level 1 for both kinds.
TEST_F(LogInfoTest, LevelZeroSendsNoEvents) {
  LogInfo info(String("Morvane"));
  info.log(LogInfo::AccessLog, "a\n", 1);
  info.log(LogInfo::ErrorLog, "e\n", 1);
  EXPECT_TRUE(events().empty());
}

TEST_F(LogInfoTest, TextsNumbersAndNulls) {
  LogInfo info;
  info.setDebugLog(dir_.file("debug.log").c_str());
  info.setDebugLevel(2);
  info.log(LogInfo::DebugLog, "%s stays\n", 1);
  // A number is written without a line end, so "<NULL>" follows "4711" on the same line in the
  // expected text.
  info.log(LogInfo::DebugLog, 4711, 2);
  info.log(LogInfo::DebugLog, static_cast<const char*>(nullptr), 1);
  String text("\nfrom a String\n");
  info.log(LogInfo::DebugLog, &text, 1);
  info.log(LogInfo::DebugLog, static_cast<const String*>(nullptr), 1);
  EXPECT_EQ(content("debug.log"), "%s stays\n4711<NULL>\nfrom a String\n<NULL>");
}

// Every level is high enough and a debug file is set, so the unknown kind is the only thing that
// can stop these messages.
TEST_F(LogInfoTest, OtherKindsDoNothing) {
  LogInfo info(String("Morvane"));
  info.setAccessLevel(2);
  info.setErrorLevel(2);
  info.setDebugLevel(2);
  info.setDebugLog(dir_.file("debug.log").c_str());
  for (int kind : {0, 4, -1}) info.log(kind, "x\n", 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("debug.log")));
  EXPECT_TRUE(events().empty());
}

TEST_F(LogInfoTest, IsOpenPerKind) {
  LogInfo info;
  for (int kind : {LogInfo::AccessLog, LogInfo::ErrorLog, LogInfo::DebugLog, 7})
    EXPECT_FALSE(info.isOpen(kind));
  // Nothing is logged in this test: isOpen() becomes true through setting a path, before any
  // write, and false again when the path is set to null.
  info.setErrorLog(dir_.file("e.log").c_str());
  EXPECT_TRUE(info.isOpen(LogInfo::ErrorLog));
  EXPECT_FALSE(info.isOpen(LogInfo::AccessLog));
  EXPECT_FALSE(info.isOpen(LogInfo::DebugLog));
  info.setErrorLog(nullptr);
  EXPECT_FALSE(info.isOpen(LogInfo::ErrorLog));
}

TEST_F(LogInfoTest, AFileInAMissingFolderCannotBeOpened) {
  LogInfo info;
  info.setAccessLevel(1);
  // Setting the path must not throw; the missing folder is noticed only by the first message that
  // passes the level.
  info.setAccessLog(dir_.file("no/such/folder/access.log").c_str());
  EXPECT_THROW(info.log(LogInfo::AccessLog, "x\n", 1), CannotOpenLogFileException);
  // A message that is not written does not touch the file.
  EXPECT_NO_THROW(info.log(LogInfo::AccessLog, "x\n", 2));
}

// What the dispatcher's pool does with one "serverlog": two processes write access and debug lines through
// their logs into one file, 1000 each; every line arrives whole.
TEST_F(LogInfoTest, TwoProcessesWritingThroughTheirLogsLeaveWholeLines) {
  const std::string path = dir_.file("shared.log");
  constexpr int kLines = 1000;
  const std::string body(300, '-');
  // Builds the function for one child, with who copied into it so that it outlives this call.
  auto writer = [&](char who) {
    return [&, who] {
      LogInfo logs;
      logs.setAccessLevel(1);
      logs.setDebugLevel(1);
      // Both kinds go to the same path, so each process also has two logs of its own that must not
      // disturb each other.
      logs.setAccessLog(path.c_str());
      logs.setDebugLog(path.c_str());
      for (int i = 0; i < kLines; ++i) {
        std::string line = std::string(1, who) + std::to_string(i) + body + "\n";
        // Even numbers go through the access log and odd ones through the debug log, yet the
        // numbering runs on across both. The reader can therefore check one sequence for each
        // process: after "a6" from the access log comes "a7" from the debug log.
        logs.log(i % 2 == 0 ? LogInfo::AccessLog : LogInfo::DebugLog, line.c_str(), 1);
      }
      return 0;
    };
  };
  TestChild first(writer('a'));
  TestChild second(writer('b'));
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  // Read only after both children have ended, so the text is complete.
  std::istringstream lines(readWholeFile(path));
  int next[2] = {0, 0};
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(line[0] == 'a' || line[0] == 'b') << line.substr(0, 20);
    // Each process has its own counter. Lines of the two may mix freely, but those of one process
    // must come in the order it wrote them, across both of its logs.
    int& expected = next[line[0] - 'a'];
    ASSERT_EQ(line, std::string(1, line[0]) + std::to_string(expected) + body);
    ++expected;
  }
  // The checks above cannot notice lines missing at the end of a sequence; the total does.
  EXPECT_EQ(count, 2 * kLines);
}

}  // namespace
