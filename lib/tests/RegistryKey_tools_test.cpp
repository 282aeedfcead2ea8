// RegistryKey as the administration tools build it: loadInto keeps every value whole, empty ones included,
// and stops at a value that is not text just as the servers' build does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lib/RegistryKey.h"
#include "lib/platform/Registry.h"
#include "lib/tests/RegistryEntries.h"
#include "testing/RegistryTestRoot.h"

namespace {

// Checks loadInto in the build that copies text unchanged, and that it still ends at the first
// value of another type, keeping what it had loaded by then.
TEST(RegistryKeyToolsTest, ToolsKeepWholeValuesEmptyOnesIncluded) {
  RegistryTestRoot registry;
  RegistryKey key("Env");
  ASSERT_EQ(key.setValue("dbname", "sales db"), 0);
  ASSERT_EQ(key.setValue("blank", "   "), 0);
  ASSERT_EQ(key.setValue("empty", ""), 0);
  ASSERT_EQ(key.setValue("lines", " first\nsecond "), 0);
  PropertyList<String> list;
  testing::internal::CaptureStdout();
  key.loadInto(list);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Reading only first words, the same four values would give just "dbname=sales" and
  // "lines=first".
  EXPECT_EQ(drain(list),
            (std::vector<std::string>{"dbname=sales db", "blank=   ", "empty=", "lines= first\nsecond "}));
}

TEST(RegistryKeyToolsTest, ToolsStopAtAValueThatIsNotText) {
  RegistryTestRoot registry;
  RegistryKey key("Env");
  ASSERT_EQ(key.setValue("first", "a b"), 0);
  ASSERT_EQ(key.setValue("second", "c"), 0);
  std::unique_ptr<RegistryHandle> handle;
  ASSERT_EQ(RegistryHandle::open("Env", &handle), ERROR_SUCCESS);
  std::uint32_t number = 1;
  // Stored through the handle because the value needs a type other than text.
  ASSERT_EQ(handle->setValue("flag", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
  ASSERT_EQ(key.setValue("third", "d"), 0);
  PropertyList<String> list;
  testing::internal::CaptureStdout();
  key.loadInto(list);
  // "first" and "second" take indexes 0 and 1, so the number is at 2. "third" at 3 is not reached.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RegEnumValue returned type 4 at index 2\n");
  EXPECT_EQ(drain(list), (std::vector<std::string>{"first=a b", "second=c"}));
}

}  // namespace
