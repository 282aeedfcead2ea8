// Media as browsers and caches ask for them, through every front end a site can run: the CGI under lighttpd,
// the plug-in inside Apache httpd and the CGI under Apache, on SQLite and on PostgreSQL, driven with curl on
// one table of cases: ranges (206, 416, and those answered whole), entity tags and dates (304), If-Range and
// HEAD; templates keep their cache headers; and a range at the end of an object reads none of the bytes
// before it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/TestChild.h"
#include "testing/TestFiles.h"
#include "tests/apache/ApacheServer.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();
const std::string kClip = "zdb-get.exe?WIT_oid=Gallery::Document::clip&WIT_ctype=video/webm";
constexpr std::size_t kClipSize = 200000;

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; i++) bytes[i] = static_cast<char>((i * 131 + i / 65536) & 0xff);
  return bytes;
}

class MediaRangesTest : public ::testing::TestWithParam<zdb::Backend> {
 protected:
  void SetUp() override {
    if (std::string missing = ApacheServer::missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    if (installation.failure().rfind("PostgreSQL cannot run here", 0) == 0)
      GTEST_SKIP() << installation.failure();
    ASSERT_EQ(installation.failure(), "");
    writeWholeFile(installation.location() + "clip.webm", pattern(kClipSize));
    ASSERT_TRUE(installation.mvdb({"media", "add", "Gallery::Document", "clip",
                                   installation.location() + "clip.webm", "--type", "video/webm"}));
    ASSERT_TRUE(installation.startServers()) << installation.failure();
    ASSERT_TRUE(apache.start()) << apache.failure();
    jar.take(httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                         "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo"));
    ASSERT_TRUE(jar.get(kSessionCookie).has_value());
  }
  void TearDown() override {
    apache.stop();
    EXPECT_EQ(apache.errorLines(), std::vector<std::string>{});
  }

  // The front ends, each by the start of its address.
  std::vector<std::pair<std::string, std::string>> frontEnds() const {
    return {{"the CGI under lighttpd", installation.site() + "/cgi-bin/"},
            {"the plug-in", apache.site() + "/Morvane/"},
            {"the CGI under Apache", apache.site() + "/cgi-bin/"}};
  }

  ApachePort port;
  E2eInstallation installation{GetParam()};
  ApacheServer apache{installation, port};
  CookieJar jar;
};

TEST_P(MediaRangesTest, EveryFrontEndAnswersRangesConditionsAndHeadAlike) {
  const std::string bytes = pattern(kClipSize);
  const std::string size = std::to_string(kClipSize);
  for (const auto& [frontEnd, start] : frontEnds()) {
    SCOPED_TRACE(frontEnd);
    const HttpResponse whole = httpRequest(start + kClip, jar.header());
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.header("Accept-Ranges"), "bytes");
    // Apache counts a length itself and streams a long body chunked instead; lighttpd passes the one given.
    EXPECT_EQ(whole.header("Content-Length").value_or(size), size);
    EXPECT_TRUE(whole.body == bytes);
    const std::string etag = whole.header("ETag").value_or("");
    const std::string modified = whole.header("Last-Modified").value_or("");
    ASSERT_EQ(etag.size(), 34u);
    ASSERT_FALSE(modified.empty());

    const struct {
      const char* name;
      std::vector<std::string> headers;
      int status;
      std::string contentRange;  // empty for none
      std::string body;
    } cases[] = {
        {"a closed range", {"Range: bytes=0-99"}, 206, "bytes 0-99/" + size, bytes.substr(0, 100)},
        {"a range across a stored piece",
         {"Range: bytes=65530-65545"},
         206,
         "bytes 65530-65545/" + size,
         bytes.substr(65530, 16)},
        {"an open range", {"Range: bytes=199990-"}, 206, "bytes 199990-199999/" + size, bytes.substr(199990)},
        {"a suffix", {"Range: bytes=-10"}, 206, "bytes 199990-199999/" + size, bytes.substr(199990)},
        {"past the end", {"Range: bytes=" + size + "-"}, 416, "bytes */" + size, ""},
        {"a malformed range", {"Range: bytes=5-1"}, 200, "", bytes},
        {"the tag", {"If-None-Match: " + etag}, 304, "", ""},
        {"another tag", {"If-None-Match: \"0\""}, 200, "", bytes},
        {"not modified since", {"If-Modified-Since: " + modified}, 304, "", ""},
        {"modified since", {"If-Modified-Since: Thu, 01 Jan 1970 00:00:01 GMT"}, 200, "", bytes},
        {"If-Range with the tag",
         {"Range: bytes=0-9", "If-Range: " + etag},
         206,
         "bytes 0-9/" + size,
         bytes.substr(0, 10)},
        {"If-Range with another tag", {"Range: bytes=0-9", "If-Range: \"0\""}, 200, "", bytes},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const HttpResponse answer = httpRequest(start + kClip, jar.header(), std::nullopt, c.headers);
      EXPECT_EQ(answer.status, c.status);
      EXPECT_EQ(answer.header("Content-Range").value_or(""), c.contentRange);
      EXPECT_EQ(answer.header("ETag"), etag);
      EXPECT_TRUE(answer.body == c.body) << answer.body.size() << " bytes";
    }

    const HttpResponse head = httpHead(start + kClip, jar.header());
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length").value_or(size), size);
    EXPECT_EQ(head.header("ETag"), etag);
    EXPECT_EQ(head.header("Accept-Ranges"), "bytes");
    EXPECT_EQ(head.body, "");
    const HttpResponse headOfRange = httpHead(start + kClip, jar.header(), {"Range: bytes=0-9"});
    EXPECT_EQ(headOfRange.status, 206);
    EXPECT_EQ(headOfRange.header("Content-Range"), "bytes 0-9/" + size);

    // A template's page keeps its cache headers and has no validators. (Apache itself offers ranges of
    // every answer of status 200, pages included, as it always has.)
    const HttpResponse menu = httpRequest(start + "zdb-get.exe?WIT_template=tm/menu", jar.header());
    EXPECT_EQ(menu.status, 200);
    EXPECT_EQ(menu.header("Cache-control"), "no-cache");
    EXPECT_EQ(menu.header("Pragma"), "no-cache");
    EXPECT_EQ(menu.header("ETag"), std::nullopt);
  }
}

// On PostgreSQL the database's reads are the database server's own, which no count of mvconnd's reads sees.
using SqliteMediaRangesTest = MediaRangesTest;

TEST_P(SqliteMediaRangesTest, ARangeAtTheEndReadsNoneOfTheBytesBeforeIt) {
  constexpr std::size_t kSize = 16 << 20;
  writeWholeFile(installation.location() + "long.bin", pattern(kSize));
  ASSERT_TRUE(
      installation.mvdb({"media", "add", "Gallery::Document", "long", installation.location() + "long.bin",
                         "--type", "application/octet-stream"}));
  const std::string url =
      installation.site() +
      "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Document::long&WIT_ctype=application/octet-stream";
  const std::string pid = *jar.get(kSessionCookie);

  const long long beforeTail = bytesRead(pid);
  ASSERT_GE(beforeTail, 0);
  const HttpResponse tail = httpRequest(url, jar.header(), std::nullopt, {"Range: bytes=-100"});
  const long long tailCost = bytesRead(pid) - beforeTail;
  ASSERT_EQ(tail.status, 206);
  EXPECT_TRUE(tail.body == pattern(kSize).substr(kSize - 100));

  const long long beforeWhole = bytesRead(pid);
  const HttpResponse whole = httpRequest(url, jar.header());
  const long long wholeCost = bytesRead(pid) - beforeWhole;
  ASSERT_EQ(whole.status, 200);
  EXPECT_GE(wholeCost, static_cast<long long>(kSize));
  // The request's own dialogue and the index pages are all the tail costs beside its stored piece.
  EXPECT_LT(tailCost, 1 << 20) << "the whole object cost " << wholeCost;
}

std::string backendName(const ::testing::TestParamInfo<zdb::Backend>& info) {
  return std::string(info.param == zdb::Backend::Sqlite ? "sqlite" : "postgresql");
}

INSTANTIATE_TEST_SUITE_P(Backends, MediaRangesTest,
                         ::testing::Values(zdb::Backend::Sqlite, zdb::Backend::Postgresql), backendName);
INSTANTIATE_TEST_SUITE_P(Backends, SqliteMediaRangesTest, ::testing::Values(zdb::Backend::Sqlite),
                         backendName);

}  // namespace
