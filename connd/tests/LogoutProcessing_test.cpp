// The logout processing of a real mvconnd: the session ends first, then the logout page, which expires both
// cookies and redirects to the logout target or the environment's logout page, shows the environment's page
// file or the built-in page; a target that would break a header line is not used.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "connd/tests/ProcessingTestSupport.h"
#include "lib/Config.h"

namespace {

std::string logoutPage(const std::string& rest) {
  return kLogoutReplies + std::string(kPageHeader) + sessionCookieLine("logout") + expiredKeyLine() + rest +
         "\r\n";
}

std::string redirect(const std::string& location) {
  return "Status: 302 Moved Temporarily\r\nLocation: " + location + "\r\n";
}

const char kBuiltIn[] =
    "\r\n<HTML><HEAD><TITLE>Logged out.</TITLE></HEAD><BODY><H1>Logged out.</H1></BODY></HTML>\r\n";

class LogoutProcessingTest : public ::testing::Test {
 protected:
  TestInstallation installation;
  ShopDatabase db{installation};
};

TEST_F(LogoutProcessingTest, EachKindOfLogoutPage) {
  const std::string pageFile = installation.path("bye.html");
  std::ofstream(pageFile, std::ios::binary) << "<p>bye</p>\r\nsecond line\n";
  struct Case {
    std::string command;
    std::vector<std::string> lines;
    std::string logoutpage;
    std::string answer;
    std::string record;
  };
  const std::string url = kServerUrl;
  const std::vector<Case> cases = {
      {"LGOT /bye.html", {}, "", logoutPage(redirect(url + "/bye.html")), "Logout:ok"},
      {"LGOT bye.html", {}, "/other.html", logoutPage(redirect(url + "/bye.html")), "Logout:ok"},
      {"LGOT /", {}, "", logoutPage(redirect(url + "/")), "Logout:ok"},
      {"LGOT",
       {"SVAR urlpath\r\n", "%2Fhome\r\n#\r\n"},
       "",
       logoutPage(redirect(url + "/home")),
       "Logout:ok"},
      {"LGOT", {}, "loggedout.html", logoutPage(redirect(url + "/loggedout.html")), "Logout:ok"},
      {"LGOT", {}, "file://" + pageFile, logoutPage("\r\n\r\n<p>bye</p>\r\nsecond line\n"), "Logout:ok"},
      {"LGOT", {}, "FILE://" + pageFile, logoutPage("\r\n\r\n<p>bye</p>\r\nsecond line\n"), "Logout:ok"},
      {"LGOT", {}, "", logoutPage(kBuiltIn), "Logout:ok"},
      // Targets that would put a control character into the Location line are not used.
      {"LGOT /a\x01"
       "b",
       {"SVAR urlpath\r\n", "%2Fx%0D%0ASet-Cookie%3A%20a%3D1\r\n#\r\n"},
       "",
       logoutPage(kBuiltIn),
       "Logout:ok"},
      {"LGOT",
       {},
       "file:///nonexistent/bye.html",
       kLogoutReplies + expectedErrorPage("3028 : Failed to access logoutpage file") + "\r\n",
       "Logout:error(file)"},
  };
  for (const Case& c : cases) {
    // An empty logoutpage counts as none.
    TestInstallation::storeEnvironment(Config::ApplicationKind, "shop",
                                       shopSettings(installation, db, {{"logoutpage", c.logoutpage}}));
    LoggedInSession session("shop", kUser, kPassword);
    DebugLogMark mark(installation);
    EXPECT_EQ(maskDate(session.request(c.command, c.lines)), c.answer) << c.command << " " << c.logoutpage;
    EXPECT_EQ(session.process().wait(), 0);
    EXPECT_EQ(mark.statements(), (std::vector<std::string>{"undefVar wit_username;"}));
    // The session was closed before the page was built, whatever became of the page.
    EXPECT_NE(mark.text().find("CAPI::[zdbSesEnd ok!]"), std::string::npos);
    EXPECT_EQ(logLines(accessLogPath(installation)).back(), c.record + " host=pc42") << c.command;
  }
}

}  // namespace
