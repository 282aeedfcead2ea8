// The platform layer of the computer name and of host addresses.
#include "lib/platform/ComputerName.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <string>

namespace {

// Compares the computer name with what uname reports, and the address lookup with a name, a
// literal and inputs that give no address. Results are optionals, so presence is asserted before a
// value is read.
TEST(ComputerNameTest, IsTheSystemsNodeName) {
  utsname node;
  ASSERT_EQ(uname(&node), 0);
  std::optional<std::string> name = ComputerName::read();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, node.nodename);
}

TEST(ComputerNameTest, Ipv4Addresses) {
  std::optional<in_addr> loopback = ComputerName::ipv4Address("localhost");
  ASSERT_TRUE(loopback.has_value());
  // After ntohl the top byte is the first part, so any 127.x.x.x passes.
  EXPECT_EQ(ntohl(loopback->s_addr) >> 24, 127u);
  std::optional<in_addr> literal = ComputerName::ipv4Address("10.1.2.3");
  ASSERT_TRUE(literal.has_value());
  EXPECT_EQ(ntohl(literal->s_addr), 0x0a010203u);
  EXPECT_FALSE(ComputerName::ipv4Address("").has_value());
  EXPECT_FALSE(ComputerName::ipv4Address(nullptr).has_value());
  EXPECT_FALSE(ComputerName::ipv4Address("::1").has_value());  // IPv6 only
}

}  // namespace
