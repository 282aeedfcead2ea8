// The second local account against the real account database: it exists while the object lives, a child can
// become it, and it is gone afterwards.
#include "testing/LocalAccount.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "testing/TestChild.h"

TEST(LocalAccountTest, ExistsWhileHeldAndCanBeBecomeThenIsRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "making an account needs root";
  std::string name;
  {
    LocalAccount account("trust-transport-");
    ASSERT_EQ(account.failure(), "");
    name = account.name();
    const passwd* entry = getpwnam(name.c_str());
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(account.uid(), 0u);
    EXPECT_EQ(entry->pw_uid, account.uid());
    const uid_t expected = account.uid();
    TestChild child(
        [&] { return account.become() && getuid() == expected && geteuid() == expected ? 0 : 1; });
    EXPECT_EQ(child.wait(), 0);
  }
  EXPECT_EQ(getpwnam(name.c_str()), nullptr) << name << " was not removed";
}
