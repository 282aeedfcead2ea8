// Media for visitors who do not log in, through lighttpd, the CGI front end and the demo's pool, on SQLite
// and PostgreSQL: a public session sends only the objects opened to public sessions and refuses the others as
// it refuses a template that is not public, whatever reference a visitor writes into the address; a logged-in
// user gets every object; opening and closing an object with mvdb takes effect at the next request.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/TestPatience.h"
#include "tests/e2e/E2eSupport.h"
#include "zdb/DbEnvFile.h"

namespace {

const char kRefusal[] =
    "<h2>3025 : Access to template denied.<br>You must be logged in to use this template.</h2>";
const char kPicture[] = "WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml";
const char kNotes[] = "WIT_oid=Gallery::Document::notes&WIT_ctype=text/plain";
const char kSign[] = "WIT_oid=Gallery::Image::logo&WIT_ctype=image/png";

class PublicMediaTest : public ::testing::TestWithParam<zdb::Backend> {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    if (installation.failure().rfind("PostgreSQL cannot run here", 0) == 0)
      GTEST_SKIP() << installation.failure();
    ASSERT_EQ(installation.failure(), "");
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    // The pool logs its sessions in after the dispatcher has come up.
    ASSERT_TRUE(waitUntil(
        [&] { return visit("WIT_template=tm/visit").body.find("Visit the gallery") != std::string::npos; }));
  }

  HttpResponse visit(const std::string& query) {
    return httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?" + query);
  }
  HttpResponse member(CookieJar& jar, const std::string& query) {
    return httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?" + query, jar.header());
  }

  E2eInstallation installation{GetParam()};
};

TEST_P(PublicMediaTest, AVisitorGetsOnlyOpenedMediaAndALoggedInUserGetsAll) {
  HttpResponse picture = visit(kPicture);
  EXPECT_EQ(picture.status, 200);
  EXPECT_EQ(picture.header("Content-type").value_or(""), "image/svg+xml");
  EXPECT_NE(picture.body.find("<svg"), std::string::npos) << picture.body;

  for (const char* closed : {kNotes, kSign}) {
    SCOPED_TRACE(closed);
    HttpResponse refused = visit(closed);
    EXPECT_NE(refused.body.find(kRefusal), std::string::npos) << refused.body;
    EXPECT_EQ(refused.header("Content-type").value_or("").rfind("text/html", 0), 0u);
    EXPECT_EQ(refused.body.find("Curator's notes"), std::string::npos);
    EXPECT_EQ(refused.body.find("PNG"), std::string::npos);
    EXPECT_EQ(refused.header("ETag"), std::nullopt);
    // A range asks for the first bytes (lighttpd itself cuts the refusal page to the range): none of the
    // object's come.
    HttpResponse part = httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?" + closed, "", std::nullopt,
                                    {"Range: bytes=0-3"});
    EXPECT_EQ(part.body.find("Cura"), std::string::npos) << part.body;
    EXPECT_EQ(part.body.find("PNG"), std::string::npos) << part.body;
  }
  // The refusal keeps the session: the next visitor is served.
  EXPECT_NE(visit(kPicture).body.find("<svg"), std::string::npos);

  CookieJar jar;
  HttpResponse login = logIn(installation.site(), jar, "demo", "curator", "curator");
  ASSERT_EQ(login.status, 302) << login.body;
  EXPECT_NE(member(jar, kNotes).body.find("Curator's notes"), std::string::npos);
  EXPECT_NE(member(jar, kSign).body.find("PNG"), std::string::npos);
  EXPECT_NE(member(jar, kPicture).body.find("<svg"), std::string::npos);
}

TEST_P(PublicMediaTest, OpeningAndClosingAStoredObjectTakesEffectAtTheNextRequest) {
  ASSERT_NE(visit(kNotes).body.find(kRefusal), std::string::npos);
  ASSERT_TRUE(installation.mvdb({"media", "public", "Gallery::Document::notes"}));
  EXPECT_NE(visit(kNotes).body.find("Curator's notes"), std::string::npos);
  ASSERT_TRUE(installation.mvdb({"media", "private", "Gallery::Document::notes"}));
  HttpResponse closed = visit(kNotes);
  EXPECT_NE(closed.body.find(kRefusal), std::string::npos) << closed.body;
  EXPECT_EQ(closed.body.find("Curator's notes"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, PublicMediaTest,
                         ::testing::Values(zdb::Backend::Sqlite, zdb::Backend::Postgresql),
                         [](const ::testing::TestParamInfo<zdb::Backend>& info) {
                           return info.param == zdb::Backend::Sqlite ? "sqlite" : "postgresql";
                         });

}  // namespace
