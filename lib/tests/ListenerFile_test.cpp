// The dispatcher's listeners file: what it writes is what a front end finds, and a line that is not exactly
// what it writes makes the whole file count for nothing.
#include "lib/ListenerFile.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "lib/tests/StreamTestSupport.h"
#include "testing/TestFiles.h"

namespace {

// Gives the address in network byte order, as s_addr holds it, so results can be compared with
// s_addr directly.
in_addr addressOf(const char* numeric) {
  in_addr address{};
  inet_pton(AF_INET, numeric, &address);
  return address;
}

// The installation has to exist before the first call, since the file's path depends on its
// location. One service name is the beginning of the other, so a lookup that compared only a
// prefix would return the wrong listener.
TEST(ListenerFileTest, WhatIsWrittenIsFoundAndGoesWithRemove) {
  OwnInstallation installation;
  ListenerFile::write({{"morvane", addressOf("10.1.2.3"), 9999}, {"morvanep", addressOf("127.0.1.1"), 8876}});

  EXPECT_EQ(readWholeFile(ListenerFile::path()), "morvane 10.1.2.3 9999\nmorvanep 127.0.1.1 8876\n");
  struct stat file {};
  ASSERT_EQ(stat(ListenerFile::path().c_str(), &file), 0);
  // st_mode also carries the file type; the mask keeps just the permission bits. Everyone may read
  // the file, but only its owner may write it.
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  std::optional<ListenerFile::Listener> pool = ListenerFile::find("morvanep");
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->address.s_addr, addressOf("127.0.1.1").s_addr);
  EXPECT_EQ(pool->port, 8876);
  EXPECT_FALSE(ListenerFile::find("morvanex"));

  ListenerFile::remove();
  EXPECT_FALSE(ListenerFile::find("morvane"));
}

// The refused texts each break one rule: a line ends in a single "\n", its three fields are
// separated by exactly one space, the address is a full dotted quad (127.1 is refused), and the
// port is plain digits from 1 to 65535.
TEST(ListenerFileTest, OnlyTheDispatchersOwnLinesAreRead) {
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {
      {"morvane 127.0.0.1 9999\n", true},
      {"morvane 127.0.0.1 1\nmorvanep 10.0.0.1 65535\n", true},
      {"", true},
      {"morvane 127.0.0.1 9999", false},
      {"morvane 127.0.0.1 9999\r\n", false},
      {"morvane 127.0.0.1\n", false},
      {"morvane 127.0.0.1 9999 1\n", false},
      {"morvane  127.0.0.1 9999\n", false},
      {"morvane\t127.0.0.1 9999\n", false},
      {" morvane 127.0.0.1 9999\n", false},
      {"morvane localhost 9999\n", false},
      {"morvane 127.1 9999\n", false},
      {"morvane ::1 9999\n", false},
      {"morvane 127.0.0.1 0\n", false},
      {"morvane 127.0.0.1 65536\n", false},
      {"morvane 127.0.0.1 +99\n", false},
      {"morvane 127.0.0.1 -1\n", false},
      {"morvane 127.0.0.1 99x\n", false},
      {"mor/vane 127.0.0.1 9999\n", false},
      {"morvane 127.0.0.1 9999\n\n", false},
  };
  // has_value() separates a refused file from an accepted one without listeners: the empty text
  // gives an empty list, not a missing one.
  for (const auto& c : cases) EXPECT_EQ(ListenerFile::parse(c.text).has_value(), c.accepted) << c.text;
  std::optional<std::vector<ListenerFile::Listener>> two =
      ListenerFile::parse("morvane 127.0.0.1 1\nmorvanep 10.0.0.1 65535\n");
  // Stops the test here if the text was refused, since the lines below dereference the result.
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].service, "morvanep");
  EXPECT_EQ((*two)[1].address.s_addr, addressOf("10.0.0.1").s_addr);
  EXPECT_EQ((*two)[1].port, 65535);
}

}  // namespace
