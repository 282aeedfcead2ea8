// Where the event log goes when no file is named for it: the journal of a service, syslog, or, on a machine
// without a syslog socket, one line on standard error that says so.
#include "lib/platform/EventLog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/TestChild.h"
#include "testing/TestFiles.h"

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A machine without /dev/log, such as a container without a syslog daemon: a private /dev hides it.
TEST(EventLogTest, AMissingSyslogIsSaidOnceOnStandardError) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /dev/log needs root (a mount namespace)";
  TempDir dir;
  const std::string errors = dir.file("stderr");
  TestChild child([&errors] {
    int out = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0 || dup2(out, STDERR_FILENO) < 0) return 9;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return 10;
    if (mount("none", "/dev", "tmpfs", 0, nullptr) != 0) return 11;
    unsetenv("MORVANE_EVENTLOG");
    unsetenv("INVOCATION_ID");
    EventLog log("MorvaneTest");
    log.report(EventLog::Type::Error, 1, "first");
    log.report(EventLog::Type::Information, 2, "second");
    return 0;
  });
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(readAll(errors),
            "MorvaneTest: this machine has no syslog socket /dev/log, so the event log is lost; set "
            "MORVANE_EVENTLOG to a file to keep it\n");
}

}  // namespace
