// A pool whose logins fail before the session knows what kind it is (here its access log cannot be opened):
// the visitors must get page 2003 at once instead of waiting for a session that never comes, the
// administrator must read why in the server log and in one error event, and mvcheck must name the log.
#include <gtest/gtest.h>

#include <string>

#include "dispatcher/tests/PublicTestSupport.h"
#include "tests/attack/ServedInstallation.h"

namespace {

using publictest::countOf;
using publictest::waitForLog;

constexpr char kNoServerPage[] =
    "<h2>2003 : Unable to contact Morvane server.<br>Please contact the server "
    "administrator.</h2>";

class PoolLoginFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty())
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    ASSERT_EQ(installation.problem(), "");
  }

  ServedInstallation installation;
};

TEST_F(PoolLoginFailureTest, AnAccessLogThatCannotBeOpenedEndsTheEntriesAndVisitorsGetPage2003) {
  const std::string missingLog = installation.P() + "no-such-folder/public-access.log";
  ASSERT_TRUE(installation.serve(2, "acslog = " + missingLog + "\nacsloglevel = 2\n"))
      << installation.failure();
  ASSERT_TRUE(waitForLog(installation.serverLog(), "Public session login failed: ", 2))
      << installation.pool();

  // Each visitor starts one more login, which fails as the others did; the visitor hears of it at once.
  for (int visitor = 0; visitor < 2; ++visitor) {
    HttpResponse answer = installation.anonymousGet("tm/visit");
    EXPECT_NE(answer.body.find(kNoServerPage), std::string::npos) << answer.body << installation.pool();
  }
  EXPECT_GE(countOf(installation.pool(), " cancelled\n"), 2) << installation.pool();
  const std::string status = installation.run("mvstatus").out;
  EXPECT_EQ(status.find("logging in"), std::string::npos) << status;

  const std::string reason = "Public session login failed: 3005 : ";
  EXPECT_GE(countOf(installation.pool(), reason), 4) << installation.pool();
  const std::string events = readWholeFile(installation.eventLog());
  EXPECT_EQ(countOf(events, "Public session login failed"), 1) << events;

  ProgramResult check = installation.run("mvcheck");
  EXPECT_EQ(check.status, 1) << check.out;
  EXPECT_NE(check.out.find(missingLog), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("no problems found"), std::string::npos) << check.out;
}

}  // namespace
