// The answers of a real mvconnd to media gets that carry the browser's range, conditions and method: 206 with
// only the bytes asked for, 416, 304 without a body, If-Range, HEAD without a body, and the ranges and
// conditions it ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connd/tests/ProcessingTestSupport.h"
#include "lib/Config.h"

namespace {

// Names the picture that the constructor of ShopDatabase adds with "media add Shop::Picture
// chair".
constexpr char kOid[] = "Shop::Picture::chair";

// One system variable of a get, its value in a value block.
std::string variable(const std::string& name, const std::string& value) {
  // The value goes in a block, closed by the "#" line, because tags and ranges hold quotes, commas
  // and blanks; the block is URL-decoded by the server, so they arrive unchanged.
  return "SVAR " + name + "\r\n" + urlEncode(value) + "\r\n#\r\n";
}

// The value of the header line name in answer, empty when it has none.
std::string headerValue(const std::string& answer, const std::string& name) {
  // The line break before the name keeps it from matching inside another header's name or value.
  const std::size_t at = answer.find("\r\n" + name + ": ");
  // A match after the first blank line lies in the body and does not count as a header.
  if (at == std::string::npos || at > answer.find("\r\n\r\n")) return "";
  // Skips the line break and the colon with its blank, two characters each. For "ETag" the value
  // starts 4 + 4 = 8 characters after the match.
  const std::size_t start = at + name.size() + 4;
  return answer.substr(start, answer.find("\r\n", start) - start);
}

std::string bodyOf(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  return end == std::string::npos ? "" : answer.substr(end + 4);
}

class MediaAnswersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestInstallation::storeEnvironment(Config::ApplicationKind, "shop", shopSettings(installation, db));
  }

  // Sends the object and its type first, then the variables of the case, so a case lists only what
  // differs from a plain get.
  std::string get(LoggedInSession& session, const std::vector<std::string>& extra) {
    std::vector<std::string> lines = {std::string("SVAR oid ") + kOid + "\r\n", "SVAR ctype image/png\r\n"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return session.get(lines);
  }

  // The order matters: db is built from installation, so it must be declared after it. Both are
  // complete by the time SetUp runs.
  TestInstallation installation;
  ShopDatabase db{installation};
};

TEST_F(MediaAnswersTest, RangesConditionsAndHeadGiveTheirStatusAndOnlyTheirBytes) {
  LoggedInSession session("shop", kUser, kPassword);
  const std::string& bytes = db.picture();
  const std::string size = std::to_string(bytes.size());
  // The plain get is the baseline: its tag and date are fed back as conditions below. The ASSERTs
  // stop the test if either is unusable, since the cases would then prove nothing.
  const std::string plain = get(session, {});
  const std::string etag = headerValue(plain, "ETag");
  const std::string modified = headerValue(plain, "Last-Modified");
  ASSERT_EQ(etag.size(), 34u) << plain.substr(0, 400);
  ASSERT_FALSE(modified.empty());
  EXPECT_EQ(headerValue(plain, "Accept-Ranges"), "bytes");
  EXPECT_EQ(headerValue(plain, "Status"), "");
  // Compared inside EXPECT_TRUE, so that a failure does not print the binary picture.
  EXPECT_TRUE(bodyOf(plain) == bytes);

  // Both ends of a range are included: "bytes=0-9" is ten bytes, and "bytes=-5" is the last five.
  // A range that starts at the size is one past the last byte and gives 416, while a reversed
  // range, another unit or a list of ranges is ignored and brings the whole picture.
  const struct {
    const char* name;
    std::vector<std::string> variables;
    std::string status;        // the Status line's value, empty for none (200)
    std::string contentRange;  // empty for none
    std::string body;
  } cases[] = {
      {"a closed range",
       {variable("httpRange", "bytes=0-9")},
       "206 Partial Content",
       "bytes 0-9/" + size,
       bytes.substr(0, 10)},
      {"an open range",
       {variable("httpRange", "bytes=100-")},
       "206 Partial Content",
       "bytes 100-" + std::to_string(bytes.size() - 1) + "/" + size,
       bytes.substr(100)},
      {"a suffix",
       {variable("httpRange", "bytes=-5")},
       "206 Partial Content",
       "bytes " + std::to_string(bytes.size() - 5) + "-" + std::to_string(bytes.size() - 1) + "/" + size,
       bytes.substr(bytes.size() - 5)},
      {"a range past the end",
       {variable("httpRange", "bytes=" + size + "-")},
       "416 Range Not Satisfiable",
       "bytes */" + size,
       ""},
      {"a malformed range", {variable("httpRange", "bytes=9-2")}, "", "", bytes},
      {"another unit", {variable("httpRange", "items=0-1")}, "", "", bytes},
      {"several ranges", {variable("httpRange", "bytes=0-1, 4-5")}, "", "", bytes},
      {"the same tag", {variable("httpIfNoneMatch", etag)}, "304 Not Modified", "", ""},
      {"a list with the tag", {variable("httpIfNoneMatch", "\"x\", W/" + etag)}, "304 Not Modified", "", ""},
      {"another tag", {variable("httpIfNoneMatch", "\"x\"")}, "", "", bytes},
      {"not modified since", {variable("httpIfModifiedSince", modified)}, "304 Not Modified", "", ""},
      {"modified since", {variable("httpIfModifiedSince", "Thu, 01 Jan 1970 00:00:01 GMT")}, "", "", bytes},
      {"a tag that no longer matches beats the date",
       {variable("httpIfNoneMatch", "\"x\""), variable("httpIfModifiedSince", modified)},
       "",
       "",
       bytes},
      {"If-Range with the tag",
       {variable("httpRange", "bytes=0-3"), variable("httpIfRange", etag)},
       "206 Partial Content",
       "bytes 0-3/" + size,
       bytes.substr(0, 4)},
      {"If-Range with the date",
       {variable("httpRange", "bytes=0-3"), variable("httpIfRange", modified)},
       "206 Partial Content",
       "bytes 0-3/" + size,
       bytes.substr(0, 4)},
      {"If-Range with another tag",
       {variable("httpRange", "bytes=0-3"), variable("httpIfRange", "\"x\"")},
       "",
       "",
       bytes},
      {"HEAD", {variable("httpMethod", "HEAD")}, "", "", ""},
      {"HEAD of a range",
       {variable("httpMethod", "HEAD"), variable("httpRange", "bytes=0-9")},
       "206 Partial Content",
       "bytes 0-9/" + size,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = get(session, c.variables);
    EXPECT_EQ(headerValue(answer, "Status"), c.status);
    EXPECT_EQ(headerValue(answer, "Content-Range"), c.contentRange);
    // The tag and the date are expected with every status, 304 and 416 included.
    EXPECT_EQ(headerValue(answer, "ETag"), etag);
    EXPECT_EQ(headerValue(answer, "Last-Modified"), modified);
    EXPECT_TRUE(bodyOf(answer) == c.body) << bodyOf(answer).size() << " bytes";
    if (c.status.rfind("304", 0) != 0) {
      // A case is taken as HEAD by the first letter of its name, so no other case may have a name
      // that begins with a capital H.
      const bool head = c.name[0] == 'H';
      // HEAD sends no body but announces the length a GET would have: the whole picture, or 10 for
      // "bytes=0-9". Otherwise it is the length of the body, which is 0 for 416.
      const std::size_t length = head ? (c.contentRange.empty() ? bytes.size() : 10) : c.body.size();
      EXPECT_EQ(headerValue(answer, "Content-Length"), std::to_string(length));
    }
  }
  EXPECT_EQ(session.exit(), 0);
}

}  // namespace
