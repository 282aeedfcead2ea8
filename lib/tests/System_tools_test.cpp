// In the administration tools the product's values, LOCATION among them, come from the tools' own key.
#include <gtest/gtest.h>

#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "lib/tests/SystemTestSupport.h"

namespace {

// Checks which registry key the tools' build reads. The single test writes to both keys in a
// temporary registry, then reads through productValue and location. This helper shows a null
// result as "<null>".
std::string text(const std::unique_ptr<String>& s) {
  return s != nullptr ? std::string(s->text()) : "<null>";
}

TEST(SystemToolsBuildTest, ProductValuesComeFromTheToolsKey) {
  TempDir registry;
  ScopedEnv root("MORVANE_REGISTRY", registry.path().c_str());
  EXPECT_STREQ(System::productKey(), System::ToolsProductKey);
  ASSERT_EQ(RegistryKey(System::ServerProductKey).setValue("LOCATION", "/opt/servers"), 0);
  ASSERT_EQ(RegistryKey(System::ServerProductKey).setValue("OnlyServers", "x"), 0);
  // The tools' key holds nothing yet, so this also shows that the servers' key is no fallback.
  EXPECT_EQ(System::productValue("OnlyServers"), nullptr);
  ASSERT_EQ(RegistryKey(System::ToolsProductKey).setValue("LOCATION", "/opt/tools"), 0);
  EXPECT_EQ(text(System::productValue("LOCATION")), "/opt/tools");
  EXPECT_EQ(text(System::location()), "/opt/tools/");
}

}  // namespace
