// Two gateways over one database on PostgreSQL, behind nginx with the configuration of the administrator's
// guide: logins land on either gateway, every request of a session stays on the gateway that holds it, a
// gateway ignores the cookies of the other, and a change made through one is seen through the other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/TestPorts.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/gateways/GatewaySupport.h"

namespace {

const std::string kMenu = "/cgi-bin/zdb-get.exe?WIT_template=tm/menu";
const std::string kLoggedInAsDemo = "Logged in as <b id=\"username\">demo</b>.";

class TwoGatewaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty() ||
        std::string(MORVANE_NGINX).empty()) {
      GTEST_SKIP() << "lighttpd, curl and nginx are needed (scripts/install-deps.sh installs them)";
    }
    gw1_ = std::make_unique<E2eInstallation>(zdb::Backend::Postgresql);
    if (gw1_->failure().rfind("PostgreSQL cannot run here", 0) == 0) GTEST_SKIP() << gw1_->failure();
    ASSERT_EQ(gw1_->failure(), "");
    // Each gateway's servers start while the process's registry is that gateway's own.
    ASSERT_TRUE(gw1_->setComputerName("gw1"));
    ASSERT_TRUE(gw1_->startServers()) << gw1_->failure();
    gw2_ = std::make_unique<E2eInstallation>(zdb::Backend::Postgresql, gw1_->conninfo());
    ASSERT_EQ(gw2_->failure(), "");
    ASSERT_TRUE(gw2_->setComputerName("gw2"));
    ASSERT_TRUE(gw2_->startServers()) << gw2_->failure();
    std::string configuration = guideConfiguration();
    ASSERT_FALSE(configuration.empty()) << "docs/admin-guide.md has no nginx configuration";
    const int port = unusedPort();
    proxy_ =
        std::make_unique<Nginx>(configuration,
                                std::vector<std::pair<std::string, std::string>>{
                                    {"gw1.internal:8080", "127.0.0.1:" + std::to_string(gw1_->webPort())},
                                    {"gw2.internal:8080", "127.0.0.1:" + std::to_string(gw2_->webPort())},
                                    {"listen 80;", "listen 127.0.0.1:" + std::to_string(port) + ";"}},
                                port);
    ASSERT_EQ(proxy_->failure(), "");
  }
  void TearDown() override {
    proxy_.reset();
    gw2_.reset();
    gw1_.reset();
  }

  HttpResponse login(CookieJar& jar) {
    HttpResponse answer = httpRequest(proxy_->site() + "/cgi-bin/zdb-login.exe", jar.header(),
                                      std::string("WIT_env=demo&WIT_userid=demo&WIT_passwd=demo"));
    jar.take(answer);
    return answer;
  }

  std::unique_ptr<E2eInstallation> gw1_;
  std::unique_ptr<E2eInstallation> gw2_;
  std::unique_ptr<Nginx> proxy_;
};

TEST_F(TwoGatewaysTest, SessionsStayOnTheirGatewayAndAChangeThroughOneIsSeenThroughTheOther) {
  // Logins go to any gateway: in turn, so two of them land on both.
  CookieJar first, second;
  HttpResponse one = login(first);
  HttpResponse two = login(second);
  ASSERT_EQ(one.status, 302) << one.body;
  ASSERT_EQ(two.status, 302) << two.body;
  // The redirect leads back through the proxy.
  EXPECT_EQ(one.header("Location"), proxy_->site() + kMenu);
  CookieJar* onGw1 = first.get("MV_SES_ID_gw1") ? &first : &second;
  CookieJar* onGw2 = second.get("MV_SES_ID_gw2") ? &second : &first;
  ASSERT_TRUE(onGw1->get("MV_SES_ID_gw1").has_value()) << "no login landed on gw1";
  ASSERT_TRUE(onGw2->get("MV_SES_ID_gw2").has_value()) << "no login landed on gw2";
  ASSERT_NE(onGw1, onGw2);
  EXPECT_TRUE(onGw1->get("MV_SES_KEY_gw1").has_value());

  // Every request of a session reaches the gateway that holds it: each is the user's own page.
  for (int i = 0; i < 6; i++) {
    for (CookieJar* jar : {onGw1, onGw2}) {
      HttpResponse menu = httpRequest(proxy_->site() + kMenu, jar->header());
      EXPECT_EQ(menu.status, 200);
      EXPECT_NE(menu.body.find(kLoggedInAsDemo), std::string::npos) << menu.body;
      EXPECT_TRUE(menu.setCookies().empty()) << "the session was not found where it was sent";
    }
  }

  // A gateway ignores the cookies of another: asked directly, gw2 serves gw1's browser as a visitor.
  HttpResponse stray = httpRequest(gw2_->site() + kMenu, onGw1->header());
  EXPECT_EQ(stray.status, 200);
  EXPECT_EQ(stray.body.find(kLoggedInAsDemo), std::string::npos) << stray.body;
  EXPECT_TRUE(stray.setCookies().empty()) << "gw2 touched the cookies of gw1";

  // A change made through one gateway's installation is seen through the other's sessions at once.
  ASSERT_TRUE(
      gw1_->mvdb({"object", "add", "Gallery::Painting", "p4", "title=Lighthouse in Fog", "artist=Mira Holm",
                  "year=1911", "picture=Gallery::Picture::harbour", "text=A beam over grey water."}));
  HttpResponse changed = httpRequest(proxy_->site() + kMenu, onGw2->header());
  EXPECT_NE(changed.body.find("Lighthouse in Fog"), std::string::npos) << changed.body;

  // Public pages come from any gateway.
  for (int i = 0; i < 2; i++) {
    HttpResponse visit = httpRequest(proxy_->site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/visit");
    EXPECT_EQ(visit.status, 200);
    EXPECT_NE(visit.body.find("Lighthouse in Fog"), std::string::npos) << visit.body;
  }

  // The logout goes to the session's gateway too, which ends it.
  HttpResponse logout =
      httpRequest(proxy_->site() + "/cgi-bin/zdb-logout.exe?WIT_html=/logged-out.html", onGw1->header());
  EXPECT_EQ(logout.status, 302);
  std::vector<std::string> cookies = logout.setCookies();
  ASSERT_FALSE(cookies.empty());
  EXPECT_EQ(cookies[0], "MV_SES_ID_gw1=logout; path=/");
  onGw1->take(logout);
  HttpResponse after = httpRequest(proxy_->site() + kMenu, onGw1->header());
  EXPECT_EQ(after.body.find(kLoggedInAsDemo), std::string::npos);
}

}  // namespace
