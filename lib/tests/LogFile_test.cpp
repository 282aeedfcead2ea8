// Appending to log files shared by several processes.
#include "lib/LogFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "lib/Exception.h"
#include "lib/tests/SystemTestSupport.h"
#include "testing/TestPatience.h"

namespace {

TEST(LogFileTest, AppendsTextAsItIs) {
  TempDir dir;
  std::string path = dir.file("access.log");
  { std::ofstream(path) << "kept\n"; }
  LogFile log(path.c_str());
  EXPECT_EQ(std::string(log.path().text()), path);
  // The percent signs must come out unchanged, which shows that the text is never used as a
  // format.
  log.write("a %s %d b\n");
  // The casts choose between the two pointer overloads; both write a null as "<NULL>".
  log.write(static_cast<const char*>(nullptr));
  log.write(static_cast<const String*>(nullptr));
  String line("no line end");
  log.write(&line);
  log.write("");
  // "kept" was there before the log and survives, and no line ends are added: the second "<NULL>"
  // and the String run together.
  EXPECT_EQ(readWholeFile(path), "kept\na %s %d b\n<NULL><NULL>no line end");
}

TEST(LogFileTest, CreatesAMissingFile) {
  TempDir dir;
  LogFile(dir.file("new.log").c_str()).write("first\n");
  EXPECT_EQ(readWholeFile(dir.file("new.log")), "first\n");
}

// Covers a folder that doesn't exist, a path that is itself a folder, and an empty path.
TEST(LogFileTest, UnopenableFiles) {
  TempDir dir;
  for (std::string path : {dir.file("missing/folder/error.log"), dir.path(), std::string("")}) {
    // Constructed outside EXPECT_THROW: a bad path shows only when something is written, not when
    // the log is made.
    LogFile log(path.c_str());
    EXPECT_THROW(log.write("x\n"), CannotOpenLogFileException) << path;
  }
}

TEST(LogFileTest, TwoProcessesLeaveWholeLines) {
  TempDir dir;
  std::string path = dir.file("shared.log");
  constexpr int kLines = 1000;
  // Long lines, so that a write split between the processes would show.
  const std::string body(500, '.');
  // Returns the function that a child runs. It captures who by value, because the parameter is
  // gone by the time the returned function is called.
  auto writer = [&](char who) {
    return [&, who] {
      // Made inside the child, so that the two processes share nothing but the path.
      LogFile log(path.c_str());
      for (int i = 0; i < kLines; ++i)
        log.write((std::string(1, who) + std::to_string(i) + body + "\n").c_str());
      return 0;
    };
  };
  TestChild first(writer('a'));
  TestChild second(writer('b'));
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);

  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u * kLines);
  int next[2] = {0, 0};  // each writer's lines arrive whole and in its order
  for (const std::string& line : lines) {
    // The first character picks the entry of next below, so any other letter has to end the test
    // before it is used as an index.
    ASSERT_TRUE(line[0] == 'a' || line[0] == 'b') << line.substr(0, 20);
    // A line beginning with b uses next[1]; if that stands at 17, the line must be "b17" followed
    // by the body. A lost, repeated or torn line fails the comparison.
    int& expected = next[line[0] - 'a'];
    ASSERT_EQ(line, std::string(1, line[0]) + std::to_string(expected) + body);
    ++expected;
  }
  EXPECT_EQ(next[0], kLines);
  EXPECT_EQ(next[1], kLines);
}

// The record lock that keeps processes apart belongs to the whole process and doesn't hold back
// its other threads, so LogFile needs its own exclusion among threads. A new LogFile for each line
// shows that this exclusion is not tied to one object.
TEST(LogFileTest, ThreadsOfOneProcessTakeTurns) {
  TempDir dir;
  std::string path = dir.file("threads.log");
  constexpr int kLines = 500;
  const std::string body(300, '-');
  auto writer = [&](char who) {
    for (int i = 0; i < kLines; ++i) LogFile(path.c_str()).write((std::string(1, who) + body + "\n").c_str());
  };
  std::thread first(writer, 'x');
  std::thread second(writer, 'y');
  first.join();
  second.join();
  std::vector<std::string> lines = readLines(path);
  ASSERT_EQ(lines.size(), 2u * kLines);
  for (const std::string& line : lines) ASSERT_TRUE(line == "x" + body || line == "y" + body);
}

// The ends of a pipe, closed at the end.
struct Pipe {
  Pipe() {
    // A failed pipe() is marked with -1 in both ends, which the tests check and the destructor
    // skips.
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
  int fds[2];
};

TEST(LogFileTest, WaitsWhileAnotherProcessHoldsTheLock) {
  TempDir dir;
  std::string path = dir.file("locked.log");
  // Made before the child, which inherits both: over locked it reports that it has the lock, and
  // over release it is told to end.
  Pipe locked, release;
  ASSERT_GE(locked.fds[0], 0);
  ASSERT_GE(release.fds[0], 0);
  // The lock must be held by another process, since a process's own record locks never conflict
  // with each other. The different exit codes tell which step failed.
  TestChild holder([&] {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0644);
    struct flock lock;
    // Zeroing also sets l_start, so the lock covers the first byte only. A lock may lie beyond the
    // end of a file, so it works although the file is empty.
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) return 1;
    char c = 'l';
    if (write(locked.fds[1], &c, 1) != 1) return 2;
    if (read(release.fds[0], &c, 1) != 1) return 3;
    return 0;  // exiting drops the lock
  });
  char c;
  // Returns once the child has the lock, so the writer below cannot get in first.
  ASSERT_EQ(read(locked.fds[0], &c, 1), 1);

  std::atomic<bool> written{false};
  // Runs on a thread of its own because write() blocks until the lock is dropped, and this thread
  // has to go on to release it.
  std::thread writer([&] {
    LogFile(path.c_str()).write("after the lock\n");
    written = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(written);
  // The holder created the file, so it exists but must still be empty.
  EXPECT_EQ(readWholeFile(path), "");
  c = 'r';
  EXPECT_EQ(write(release.fds[1], &c, 1), 1);
  writer.join();
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(readWholeFile(path), "after the lock\n");
}

// The file stays open between writes, and a file that leaves its path, removed or renamed away by a rotation,
// gives way to a new one there without losing a line.
TEST(LogFileTest, KeepsTheFileOpenAndFollowsItsPathWhenTheFileIsRemovedOrRenamed) {
  TempDir dir;
  std::string path = dir.file("kept.log");
  LogFile log(path.c_str());
  log.write("one\n");
  // Looks for a descriptor of this process whose link in /proc names the path. The error code
  // keeps a descriptor that has closed meanwhile from throwing.
  auto heldOpen = [&] {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
  };
  EXPECT_TRUE(heldOpen());

  ASSERT_EQ(unlink(path.c_str()), 0);
  log.write("two\n");
  EXPECT_EQ(readWholeFile(path), "two\n");

  std::string rotated = dir.file("kept.log.1");
  ASSERT_EQ(rename(path.c_str(), rotated.c_str()), 0);
  int written = 0;
  // Writing may go on into the renamed file for a while before the log notices, so numbered lines
  // are written until a file appears at the path again.
  EXPECT_TRUE(waitUntil([&] {
    log.write((std::to_string(written++) + "\n").c_str());
    return std::filesystem::exists(path);
  }));
  // The renamed file holds the earlier lines, so reading it first restores the order. With written
  // = 3 the result is "two", "0", "1", "2", four lines in all.
  std::vector<std::string> lines = readLines(rotated);
  for (const std::string& line : readLines(path)) lines.push_back(line);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(written) + 1);
  EXPECT_EQ(lines[0], "two");
  for (int i = 0; i < written; ++i) EXPECT_EQ(lines[i + 1], std::to_string(i));
}

}  // namespace
