// Child processes: what a child is given (descriptors, signals, environment), what it is not given, and how
// it is watched, ended and collected.
#include "lib/platform/ChildProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "lib/tests/process/TestInstallation.h"

namespace {

// The lines "key=value" that the report mode writes.
std::map<std::string, std::string> parseReport(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

class Socketpair {
 public:
  Socketpair() { EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_)); }
  ~Socketpair() {
    closeEnd(0);
    closeEnd(1);
  }
  int ours() const { return fds_[0]; }
  int childs() const { return fds_[1]; }
  void closeEnd(int end) {
    if (fds_[end] >= 0) close(fds_[end]);
    fds_[end] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// Ends and collects a child however a test ends.
class ChildGuard {
 public:
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() {
    if (pid_ > 0) {
      ChildProcess::terminate(pid_);
      ChildProcess::reap(pid_);
    }
  }
  // The wait status.
  int collect() {
    int status = ChildProcess::reap(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

class ChildProcessTest : public ::testing::Test {
 protected:
  // Runs mode over a socketpair and returns what it reported.
  std::map<std::string, std::string> runReport(char* const* environment = nullptr) {
    Socketpair channel;
    pid_t pid = ChildProcess::spawn(installation.program("mvtest-report").c_str(), channel.childs(),
                                    channel.childs(), environment);
    EXPECT_GT(pid, 0);
    ChildGuard guard(pid);
    channel.closeEnd(1);
    std::string text = readAll(channel.ours());
    int status = guard.collect();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    return parseReport(text);
  }

  TestInstallation installation;
};

TEST_F(ChildProcessTest, EchoesOverTheSocketItIsGiven) {
  Socketpair channel;
  pid_t pid =
      ChildProcess::spawn(installation.program("mvtest-echo").c_str(), channel.childs(), channel.childs());
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  channel.closeEnd(1);
  const std::string line = "a line through the child\r\n";
  ASSERT_EQ(static_cast<ssize_t>(line.size()), write(channel.ours(), line.data(), line.size()));
  shutdown(channel.ours(), SHUT_WR);
  EXPECT_EQ(line, readAll(channel.ours()));
  int status = guard.collect();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(ChildProcessTest, ChildGetsOnlyItsStandardDescriptorsAndDefaultSignals) {
  // Descriptors open without close-on-exec, a blocked SIGTERM and an ignored SIGPIPE: none of it may reach
  // the child.
  int leaked = open("/dev/null", O_RDONLY);
  int leakedPipe[2];
  ASSERT_EQ(0, pipe(leakedPipe));
  sigset_t terminate, previousMask;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &terminate, &previousMask);
  struct sigaction ignore {
  }, previousPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previousPipe);

  std::map<std::string, std::string> report = runReport();

  sigaction(SIGPIPE, &previousPipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  close(leaked);
  close(leakedPipe[0]);
  close(leakedPipe[1]);

  EXPECT_EQ("0 1 2", report["fds"]);
  EXPECT_EQ("/dev/null", report["stderr"]);
  EXPECT_EQ("0", report["blocked"]);
  EXPECT_EQ("default", report["sigterm"]);
  EXPECT_EQ("default", report["sigpipe"]);
  EXPECT_EQ(installation.program("mvtest-report"), report["argv0"]);
}

TEST_F(ChildProcessTest, EnvironmentIsTheCallersUnlessOneIsGiven) {
  setenv("MORVANE_TEST_VALUE", "from the caller", 1);
  EXPECT_EQ("from the caller", runReport()["value"]);
  char value[] = "MORVANE_TEST_VALUE=given";
  char* environment[] = {value, nullptr};
  EXPECT_EQ("given", runReport(environment)["value"]);
  unsetenv("MORVANE_TEST_VALUE");
}

TEST_F(ChildProcessTest, DescriptorsMayBeStandardOnesSwappedOrAbsent) {
  // The child's standard input and output given as -1 become /dev/null: it reads nothing and its output goes
  // nowhere, and it ends normally.
  pid_t pid = ChildProcess::spawn(installation.program("mvtest-echo").c_str(), -1, -1);
  ASSERT_GT(pid, 0);
  ChildGuard absent(pid);
  int status = absent.collect();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // Input and output on separate channels whose descriptors are handed over crosswise.
  Socketpair in, out;
  pid = ChildProcess::spawn(installation.program("mvtest-echo").c_str(), in.childs(), out.childs());
  ASSERT_GT(pid, 0);
  ChildGuard separate(pid);
  in.closeEnd(1);
  out.closeEnd(1);
  ASSERT_EQ(3, write(in.ours(), "ab\n", 3));
  shutdown(in.ours(), SHUT_WR);
  EXPECT_EQ("ab\n", readAll(out.ours()));
  separate.collect();
}

TEST_F(ChildProcessTest, ProgramThatCannotRunFailsAndLeavesNoChild) {
  std::string notExecutable = installation.root() + "/plain";
  FILE* file = fopen(notExecutable.c_str(), "w");
  ASSERT_NE(nullptr, file);
  fclose(file);
  struct Case {
    std::string program;
    int error;
  } cases[] = {
      {installation.root() + "/sbin/no-such-program", ENOENT},
      {notExecutable, EACCES},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    errno = 0;
    EXPECT_EQ(-1, ChildProcess::spawn(c.program.c_str(), -1, -1)) << c.program;
    EXPECT_EQ(c.error, errno) << c.program;
    int status;
    EXPECT_EQ(-1, waitpid(-1, &status, WNOHANG)) << c.program;
    EXPECT_EQ(ECHILD, errno) << c.program;
    EXPECT_FALSE(hasZombieChild()) << c.program;
  }
}

TEST_F(ChildProcessTest, TerminatedChildIsAwaitedThenCollected) {
  pid_t pid = ChildProcess::spawn(installation.program("mvtest-sleep").c_str(), -1, -1);
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  EXPECT_TRUE(ChildProcess::exists(pid));
  EXPECT_TRUE(ChildProcess::terminate(pid));
  EXPECT_TRUE(ChildProcess::waitForExit(pid));
  // Ended but not yet collected: the id is still taken.
  EXPECT_TRUE(ChildProcess::exists(pid));
  int status = guard.collect();
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_FALSE(ChildProcess::waitForExit(pid));
  EXPECT_EQ(-1, ChildProcess::reap(pid));
}

// What a grandchild of the test tells, through a pipe, when the child between them ends after the grandchild
// has asked to end with it (and, with outlive, lifted that again); the parent it names is the child, or a
// process that is not its parent at all.
std::string grandchildAfterItsParent(bool namesItsParent, bool outlive) {
  int report[2];
  int go[2];
  if (pipe(report) != 0 || pipe(go) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    const pid_t parent = getpid();
    if (fork() == 0) {
      close(go[0]);
      close(go[1]);
      close(report[0]);
      ChildProcess::endWithParent(namesItsParent ? parent : 1);
      if (outlive) ChildProcess::outliveParent();
      if (write(report[1], "asked ", 6) != 6) _exit(2);
      while (getppid() == parent) usleep(1000);
      if (write(report[1], "outlived", 8) != 8) _exit(2);
      _exit(0);
    }
    // Ends once the test has heard from the grandchild, or has given up on it.
    close(report[0]);
    close(report[1]);
    close(go[1]);
    char byte;
    if (read(go[0], &byte, 1) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  close(go[0]);
  std::string told;
  char buffer[64];
  ssize_t got = read(report[0], buffer, 6);
  if (got > 0) told.append(buffer, static_cast<std::size_t>(got));
  close(go[1]);
  waitpid(child, nullptr, 0);
  while ((got = read(report[0], buffer, sizeof buffer)) > 0)
    told.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  return told;
}

TEST(ChildProcessParent, AChildEndsWithItsParentUnlessItLiftsThat) {
  // Ended by its parent's end; lifted, it lives on after it.
  EXPECT_EQ(grandchildAfterItsParent(true, false), "asked ");
  EXPECT_EQ(grandchildAfterItsParent(true, true), "asked outlived");
  // A parent that has ended before the request (it is no longer the parent) ends the child at once.
  EXPECT_EQ(grandchildAfterItsParent(false, false), "");
}

TEST(ChildProcessIds, IdsThatNameNoSingleProcessAreRefused) {
  // 0 and negative ids name process groups or every process: never signalled, never waited for.
  for (pid_t pid : {0, -1, -2}) {
    EXPECT_FALSE(ChildProcess::exists(pid)) << pid;
    EXPECT_FALSE(ChildProcess::terminate(pid)) << pid;
    EXPECT_FALSE(ChildProcess::waitForExit(pid)) << pid;
    EXPECT_EQ(-1, ChildProcess::reap(pid)) << pid;
  }
  EXPECT_TRUE(ChildProcess::exists(getpid()));
  EXPECT_TRUE(ChildProcess::exists(1));
}

}  // namespace
