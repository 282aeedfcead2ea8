// The site of the administrator's guide on several hosts: a database host with PostgreSQL, two gateway hosts
// with lighttpd, morvaned and the connection servers from the build's installation, a router host with nginx
// and the guide's block, and a client, each a network namespace on one bridge. Each gateway reaches the
// database over the bridge with its own address. Then the network fails: the database cut off from one
// gateway, PostgreSQL restarted under load, a slow link to the database, a gateway host killed outright.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestPatience.h"
#include "tests/gateways/MultiHostSite.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kMenu = "/cgi-bin/zdb-get.exe?WIT_template=tm/menu";
const std::string kLoggedInAsDemo = "Logged in as <b id=\"username\">demo</b>.";
const std::string kDatabase = MultiHostSite::kDatabase;
const std::string kRouter = MultiHostSite::kRouter;
const std::string kGateways[] = {MultiHostSite::kGateways[0], MultiHostSite::kGateways[1]};
// Far beyond every deadline: an answer later than this is a hang.
constexpr auto kHang = std::chrono::seconds(25);

class MultiHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string unavailable = MultiHostSite::unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    site_ = std::make_unique<MultiHostSite>(delayedDatabase());
    if (site_->failure().rfind("PostgreSQL cannot run here", 0) == 0) GTEST_SKIP() << site_->failure();
    ASSERT_EQ(site_->failure(), "");
  }
  void TearDown() override { site_.reset(); }

  virtual bool delayedDatabase() const { return false; }

  HttpResponse fromClient(const std::string& path, CookieJar& jar,
                          const std::optional<std::string>& form = {},
                          const std::string& site = "http://" + kRouter) {
    return site_->fromClient(path, jar, form, site);
  }
  HttpResponse login(CookieJar& jar, const std::string& site = "http://" + kRouter) {
    return site_->login(jar, site);
  }
  static std::string gatewaySite(int i) { return MultiHostSite::gatewaySite(i); }

  // Logs two browsers in through the router; logins go to the gateways in turn, so one lands on each.
  void loginOnEachGateway(CookieJar (&jars)[2]) {
    CookieJar first, second;
    ASSERT_EQ(login(first).status, 302);
    ASSERT_EQ(login(second).status, 302);
    bool firstOnGw1 = first.get("MV_SES_ID_gw1").has_value();
    jars[0] = firstOnGw1 ? first : second;
    jars[1] = firstOnGw1 ? second : first;
    ASSERT_TRUE(jars[0].get("MV_SES_ID_gw1").has_value()) << "no login landed on gw1";
    ASSERT_TRUE(jars[1].get("MV_SES_ID_gw2").has_value()) << "no login landed on gw2";
  }

  // The client addresses of the database's connections of the account demo, as the database host sees them.
  std::set<std::string> clientsOfDemo() {
    InHost db(site_->network(), "db");
    PGconn* admin = PQconnectdb(site_->database().conninfo("gallery").c_str());
    std::set<std::string> clients;
    PGresult* result = PQexec(admin, "SELECT host(client_addr) FROM pg_stat_activity WHERE usename = 'demo'");
    for (int row = 0; PQresultStatus(result) == PGRES_TUPLES_OK && row < PQntuples(result); row++) {
      clients.insert(PQgetvalue(result, row, 0));
    }
    PQclear(result);
    PQfinish(admin);
    return clients;
  }

  int connectionServers(int i) const { return processesOf(site_->gateway(i).location() + "sbin/mvconnd"); }

  bool firewall(const std::vector<std::vector<std::string>>& commands) {
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> nft{"nft"};
      nft.insert(nft.end(), command.begin(), command.end());
      if (!site_->network().run("db", nft)) return false;
    }
    return true;
  }

  static bool isLoggedInMenu(const HttpResponse& answer) {
    return answer.status == 200 && answer.body.find(kLoggedInAsDemo) != std::string::npos;
  }
  // The database's error page, which also ends the session.
  static void expectDatabasePageEndingTheSession(const HttpResponse& answer, const std::string& gateway) {
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("Morvane: Error Information"), std::string::npos) << answer.body;
    std::vector<std::string> cookies = answer.setCookies();
    ASSERT_FALSE(cookies.empty()) << answer.body;
    EXPECT_EQ(cookies[0], "MV_SES_ID_" + gateway + "=0; path=/");
  }

  std::unique_ptr<MultiHostSite> site_;
};

TEST_F(MultiHostTest, SessionsStayOnTheirGatewayAndEachReachesTheDatabaseWithItsOwnAddress) {
  CookieJar jars[2];
  loginOnEachGateway(jars);
  for (int round = 0; round < 3; round++) {
    for (CookieJar& jar : jars) {
      HttpResponse menu = fromClient(kMenu, jar);
      EXPECT_TRUE(isLoggedInMenu(menu)) << menu.body;
      EXPECT_TRUE(menu.setCookies().empty()) << "the session was not found where it was sent";
    }
  }
  // The redirect of a login leads back through the router, never to a gateway itself.
  CookieJar third;
  std::string location = login(third).header("Location").value_or("");
  EXPECT_TRUE(location == kMenu || location == "http://" + kRouter + kMenu) << location;
  // Each gateway's sessions are connections from its own address over the bridge, none from a loopback.
  EXPECT_EQ(clientsOfDemo(), (std::set<std::string>{kGateways[0], kGateways[1]}));
}

TEST_F(MultiHostTest,
       ADatabaseCutOffFromOneGatewayEndsOnlyItsSessionsWithinTheDeadlineAndHealsWithoutARestart) {
  const int pool = connectionServers(0);
  CookieJar jars[2];
  loginOnEachGateway(jars);
  ASSERT_TRUE(
      firewall({{"add", "table", "inet", "sysnet_cut"},
                {"add", "chain", "inet", "sysnet_cut", "in", "{ type filter hook input priority 0 ; }"},
                {"add", "rule", "inet", "sysnet_cut", "in", "ip", "saddr", kGateways[0], "drop"}}))
      << site_->network().failure();

  Clock::time_point started = Clock::now();
  HttpResponse cut = fromClient(kMenu, jars[0]);
  EXPECT_LT(Clock::now() - started, kHang);
  expectDatabasePageEndingTheSession(cut, "gw1");
  EXPECT_NE(cut.body.find("The database did not answer in time."), std::string::npos) << cut.body;
  EXPECT_TRUE(waitUntil([&] { return connectionServers(0) == pool; })) << "the session's server did not end";
  // The other gateway's user is untouched.
  HttpResponse untouched = fromClient(kMenu, jars[1]);
  EXPECT_TRUE(isLoggedInMenu(untouched)) << untouched.body;
  // A login on the cut-off gateway gets the page of an unreachable database, and nothing of where it is.
  CookieJar refused;
  HttpResponse unreachable = login(refused, gatewaySite(0));
  EXPECT_NE(unreachable.body.find("The database cannot be reached."), std::string::npos) << unreachable.body;
  EXPECT_EQ(unreachable.body.find(kDatabase), std::string::npos) << unreachable.body;

  ASSERT_TRUE(firewall({{"delete", "table", "inet", "sysnet_cut"}})) << site_->network().failure();
  CookieJar healed;
  ASSERT_EQ(login(healed, gatewaySite(0)).status, 302);
  EXPECT_TRUE(healed.get("MV_SES_ID_gw1").has_value());
  HttpResponse menu = fromClient(kMenu, healed, std::nullopt, gatewaySite(0));
  EXPECT_TRUE(isLoggedInMenu(menu)) << menu.body;
}

TEST_F(MultiHostTest, APostgresqlRestartUnderLoadEndsTheSessionsItCutWithTheErrorPageAndTheNextLoginWorks) {
  constexpr int kBrowsers = 6;
  // The public-session pool's servers, which are not the browsers' sessions.
  const int pool = connectionServers(0) + connectionServers(1);
  std::vector<CookieJar> jars(kBrowsers);
  for (CookieJar& jar : jars) ASSERT_EQ(login(jar).status, 302);
  // Each browser asks for its menu until it gets something else.
  std::vector<HttpResponse> last(kBrowsers);
  std::vector<std::atomic<int>> menus(kBrowsers);
  std::atomic<bool> restarted{false};
  std::vector<std::thread> load;
  for (int b = 0; b < kBrowsers; b++) {
    load.emplace_back([&, b] {
      for (;;) {
        HttpResponse answer = fromClient(kMenu, jars[b]);
        if (!isLoggedInMenu(answer) || (restarted && menus[b] > 100)) {
          last[b] = answer;
          return;
        }
        menus[b]++;
      }
    });
  }
  ASSERT_TRUE(waitUntil([&] {
    for (const std::atomic<int>& count : menus) {
      if (count == 0) return false;
    }
    return true;
  }));
  {
    InHost db(site_->network(), "db");
    ASSERT_TRUE(site_->database().restart()) << site_->database().unavailable();
  }
  restarted = true;
  for (std::thread& thread : load) thread.join();

  for (int b = 0; b < kBrowsers; b++) {
    SCOPED_TRACE(b);
    const std::string gateway = jars[b].get("MV_SES_ID_gw1") ? "gw1" : "gw2";
    expectDatabasePageEndingTheSession(last[b], gateway);
  }
  // Every connection server whose connection the restart ended has ended too; nothing waits for ever.
  EXPECT_TRUE(waitUntil([&] { return connectionServers(0) + connectionServers(1) == pool; }))
      << connectionServers(0) << " " << connectionServers(1) << ", the pool " << pool;
  CookieJar next;
  ASSERT_EQ(login(next).status, 302);
  EXPECT_TRUE(isLoggedInMenu(fromClient(kMenu, next)));
}

TEST_F(MultiHostTest, AGatewayHostKilledOutrightSendsNewVisitorsToTheOtherAndItsUsersToTheLoginPage) {
  CookieJar jars[2];
  loginOnEachGateway(jars);
  killProcessesBelow(site_->gateway(0).location());
  ASSERT_TRUE(site_->network().unplug("gw1")) << site_->network().failure();

  // New visitors are served by the other gateway.
  for (int i = 0; i < 3; i++) {
    CookieJar visitor;
    HttpResponse visit = fromClient("/cgi-bin/zdb-get.exe?WIT_template=tm/visit", visitor);
    EXPECT_EQ(visit.status, 200) << visit.body;
    EXPECT_NE(visit.body.find("Harbour at Night"), std::string::npos) << visit.body;
    CookieJar newcomer;
    EXPECT_EQ(login(newcomer).status, 302);
    EXPECT_TRUE(newcomer.get("MV_SES_ID_gw2").has_value());
  }
  // The lost gateway's user gets the login page, not an error of nginx's, and its dead session's cookie ends.
  HttpResponse lost = fromClient(kMenu, jars[0]);
  EXPECT_EQ(lost.status, 200) << lost.body;
  EXPECT_NE(lost.body.find("Morvane demo: log in"), std::string::npos) << lost.body;
  EXPECT_EQ(lost.body.find("nginx"), std::string::npos) << lost.body;
  ASSERT_EQ(login(jars[0]).status, 302);
  EXPECT_TRUE(jars[0].get("MV_SES_ID_gw2").has_value());
  EXPECT_TRUE(isLoggedInMenu(fromClient(kMenu, jars[0])));
  // The other gateway's user is untouched.
  EXPECT_TRUE(isLoggedInMenu(fromClient(kMenu, jars[1])));
}

// The same site with the database behind a slow link: 200 ms, give or take 50, each way.
class SlowDatabaseTest : public MultiHostTest {
 protected:
  bool delayedDatabase() const override { return true; }
};

TEST_F(SlowDatabaseTest, EveryPageIsTheSameOverASlowLinkToTheDatabase) {
  auto visit = [&] {
    std::vector<std::string> pages;
    CookieJar jar;
    HttpResponse first = login(jar);
    pages.push_back(std::to_string(first.status));
    for (const std::string& path :
         {kMenu, std::string("/cgi-bin/zdb-get.exe?WIT_template=tm/painting&WIT_oid=Gallery::Painting::p3"),
          std::string("/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Image::logo&WIT_ctype=image/png")}) {
      HttpResponse answer = fromClient(path, jar);
      pages.push_back(std::to_string(answer.status) + "\n" + answer.body);
    }
    return pages;
  };
  std::vector<std::string> fast = visit();
  ASSERT_TRUE(site_->network().setDelay("db", "200+50")) << site_->network().failure();
  std::vector<std::string> slow = visit();
  ASSERT_EQ(fast.size(), slow.size());
  for (size_t i = 0; i < fast.size(); i++) EXPECT_TRUE(fast[i] == slow[i]) << i << ":\n" << slow[i];
  EXPECT_EQ(fast[0], "302");
  EXPECT_NE(fast[1].find(kLoggedInAsDemo), std::string::npos);
  EXPECT_TRUE(fast[3].substr(4) ==
              readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/demo/database/media/logo.png"));
}

}  // namespace
