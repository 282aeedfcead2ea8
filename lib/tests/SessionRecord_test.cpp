// The record of a session: what it names, and its time, which follows the session's last request.
#include "lib/SessionRecord.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "lib/tests/OwnInstallation.h"

namespace {

std::time_t recordSecond(int pid) {
  struct stat status {};
  if (stat(SessionRecord::pathOf(pid).c_str(), &status) != 0) return 0;
  return status.st_mtim.tv_sec;
}

// Sleeps into the next second of the clock that read() counts with.
void waitForTheNextSecond() {
  const std::time_t start = std::time(nullptr);
  while (std::time(nullptr) == start) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(SessionRecordTest, NamesItsUserAndKindAndIsGoneWithTheSession) {
  OwnInstallation installation;
  const int pid = static_cast<int>(getpid());
  {
    SessionRecord record(pid, "anna", true);
    ASSERT_TRUE(record.valid());
    std::optional<SessionRecord::Entry> entry = SessionRecord::read(pid);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->user, "anna");
    EXPECT_TRUE(entry->publicKind);
  }
  EXPECT_FALSE(SessionRecord::read(pid));
}

TEST(SessionRecordTest, EveryTouchInALaterSecondRestartsTheIdleTime) {
  OwnInstallation installation;
  const int pid = static_cast<int>(getpid());
  SessionRecord record(pid, "anna", false);
  ASSERT_TRUE(record.valid());
  // Touches one after another, each the first of a new second, as requests that end a second apart.
  for (int i = 0; i < 2; ++i) {
    waitForTheNextSecond();
    const std::time_t now = std::time(nullptr);
    record.touch();
    EXPECT_GE(recordSecond(pid), now);
    record.touch();
    EXPECT_GE(recordSecond(pid), now);
  }
}

}  // namespace
