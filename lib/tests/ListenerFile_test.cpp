// The dispatcher's listeners file: a line per service, readable by everybody, gone with remove.
#include "lib/ListenerFile.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lib/tests/StreamTestSupport.h"
#include "testing/TestFiles.h"

namespace {

// Takes a numeric IPv4 address, with no name lookup, and gives it in network byte order.
in_addr addressOf(const char* numeric) {
  in_addr address{};
  inet_pton(AF_INET, numeric, &address);
  return address;
}

TEST(ListenerFileTest, WhatIsWrittenIsEveryServiceOnALineAndGoesWithRemove) {
  // Stands first so that the product location is the test's own before anything is written.
  OwnInstallation installation;
  ListenerFile::write({{"morvane", addressOf("10.1.2.3"), 9999}, {"morvanep", addressOf("127.0.1.1"), 8876}});

  EXPECT_EQ(readWholeFile(ListenerFile::path()), "morvane 10.1.2.3 9999\nmorvanep 127.0.1.1 8876\n");
  struct stat file {};
  ASSERT_EQ(stat(ListenerFile::path().c_str(), &file), 0);
  // The mask keeps the set-id and sticky bits too, so the mode must be exactly 0644.
  EXPECT_EQ(file.st_mode & 07777, 0644u);

  ListenerFile::remove();
  // The same stat succeeded above, so its failure now shows that the file has gone.
  EXPECT_NE(stat(ListenerFile::path().c_str(), &file), 0);
}

}  // namespace
