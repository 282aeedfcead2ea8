// The io program run as a CGI process: reading back, writing and deleting files of the installation's TEMP
// folder, the expired cookies of a file that cannot be read, and the rule that only plain names reach a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"

namespace {

const char kContentType[] = "Content-type: text/html\r\n\r\n";
const char kPlainText[] = "Content-type: text/plain\r\nX-Content-Type-Options: nosniff\r\n\r\n";

class IORequestTest : public ::testing::Test {
 protected:
  ProgramResult io(const std::string& query, ProgramRun how = {}) {
    return installation_.runCgi("zdb-io.exe", {"REQUEST_METHOD=GET", "QUERY_STRING=" + query}, how);
  }
  // The io request of a browser that holds the session id with its key.
  ProgramResult ioInSession(const std::string& query, const std::string& id) {
    const std::string cookies =
        "MV_SES_ID_" + cookieHost() + "=" + id + "; MV_SES_KEY_" + cookieHost() + "=ab12";
    return installation_.runCgi("zdb-io.exe",
                                {"REQUEST_METHOD=GET", "QUERY_STRING=" + query, "HTTP_COOKIE=" + cookies});
  }
  static std::string sessionCookie(const std::string& id) {
    return "Set-Cookie: MV_SES_ID_" + cookieHost() + "=" + id + "; path=/\r\n";
  }

  FrontendInstallation installation_;
};

TEST_F(IORequestTest, ReadsAFileBackByteForByte) {
  std::string content = "<html>first page\r\n";
  for (int i = 0; i < 3000; ++i) content.push_back(static_cast<char>(i % 256));
  writeWholeFile(installation_.tempFile("morvane-homepage.12"), content);
  writeWholeFile(installation_.tempFile("page.html"), "named");

  ProgramResult homePage = ioInSession("WIT_do=c&WIT_sc=12", "12");
  EXPECT_EQ(homePage.status, 0) << homePage.err;
  EXPECT_TRUE(homePage.out == sessionCookie("12") + kContentType + content) << homePage.out.size();

  // Any other file may have come from anybody: it is read back as plain text, never as a page of the site.
  ProgramResult named = io("WIT_do=c&WIT_fn=page.html");
  EXPECT_EQ(named.out, std::string(kPlainText) + "named");
  io("WIT_do=w&WIT_fn=trap.html&WIT_content=%3Cscript%3Esteal()%3C/script%3E");
  EXPECT_EQ(io("WIT_do=c&WIT_fn=trap.html").out, std::string(kPlainText) + "<script>steal()</script>");
}

TEST_F(IORequestTest, FileThatCannotBeReadExpiresTheCookies) {
  std::filesystem::create_directory(installation_.tempFile("folder"));
  for (const char* query : {"WIT_do=c&WIT_sc=13", "WIT_do=c&WIT_fn=folder&WIT_sc=13", "WIT_do=c"}) {
    ProgramResult result = io(query);
    EXPECT_EQ(maskDate(result.out), expiredCookies() + expectedErrorPage(2005, "Timeout occured.")) << query;
    EXPECT_EQ(result.status, 0) << query;
  }
}

TEST_F(IORequestTest, WritesAndDeletesFiles) {
  const std::string notePath = installation_.tempFile("note.txt");
  ProgramResult written = io("WIT_do=w&WIT_fn=note.txt&WIT_content=hello+there%0D%0A");
  EXPECT_EQ(written.out, std::string(kPlainText) + "filename=note.txt\n");
  EXPECT_EQ(readWholeFile(notePath), "hello there\r\n");

  // Writing is the default action, and a file without content says so.
  ProgramResult defaults = ioInSession("WIT_fn=note.txt&WIT_sc=7", "7");
  EXPECT_EQ(defaults.out, sessionCookie("7") + kPlainText + "filename=note.txt\n");
  EXPECT_EQ(readWholeFile(notePath), "Content not set.");

  ProgramResult deleted = ioInSession("WIT_do=d&WIT_fn=note.txt&WIT_sc=7", "7");
  EXPECT_EQ(deleted.out, sessionCookie("7") + "\r\n");
  // Without a session the answer is still whole: its header lines end.
  EXPECT_EQ(io("WIT_do=d&WIT_fn=note.txt").out, "\r\n");
  EXPECT_FALSE(std::filesystem::exists(notePath));
}

TEST_F(IORequestTest, SessionPageCopiesAreOnlyReadBack) {
  writeWholeFile(installation_.tempFile("morvane-homepage.8"), "copy");
  const char* queries[] = {"WIT_do=d&WIT_sc=8", "WIT_do=w&WIT_sc=8&WIT_content=forged",
                           "WIT_sc=8&WIT_content=forged", "WIT_do=d&WIT_fn=morvane-homepage.8",
                           "WIT_do=w&WIT_fn=morvane-homepage.8&WIT_content=forged"};
  for (const char* query : queries) {
    ProgramResult result = io(query);
    EXPECT_EQ(maskDate(result.out), expectedErrorPage(2007, "Syntax error.")) << query;
    EXPECT_EQ(result.status, 0) << query;
  }
  EXPECT_EQ(readWholeFile(installation_.tempFile("morvane-homepage.8")), "copy");
  EXPECT_EQ(ioInSession("WIT_do=c&WIT_sc=8", "8").out, sessionCookie("8") + kContentType + "copy");
}

// A link or an image on any page may send a browser to the io program: it must not hand that browser
// another session's cookie, or the browser's next page is refused (2005) and its own session lost to it.
TEST_F(IORequestTest, TheSessionCookieIsSetOnlyForTheBrowserThatHoldsTheSessionWithItsKey) {
  writeWholeFile(installation_.tempFile("morvane-homepage.21"), "copy");
  writeWholeFile(installation_.tempFile("page.txt"), "page");
  const struct {
    const char* name;
    std::string cookies;
    bool setsCookie;
  } cases[] = {
      {"no cookies", "", false},
      {"another session", "MV_SES_ID_" + cookieHost() + "=5; MV_SES_KEY_" + cookieHost() + "=ab12", false},
      {"the session without its key", "MV_SES_ID_" + cookieHost() + "=21", false},
      {"another host's cookies", "MV_SES_ID_elsewhere=21; MV_SES_KEY_elsewhere=ab12", false},
      {"the session with its key", "MV_SES_ID_" + cookieHost() + "=21; MV_SES_KEY_" + cookieHost() + "=ab12",
       true},
  };
  for (const auto& c : cases) {
    for (const char* query : {"WIT_do=c&WIT_sc=21", "WIT_do=c&WIT_fn=page.txt&WIT_sc=21",
                              "WIT_do=w&WIT_fn=new.txt&WIT_sc=21", "WIT_do=d&WIT_fn=new.txt&WIT_sc=21"}) {
      std::vector<std::string> variables = {"REQUEST_METHOD=GET", std::string("QUERY_STRING=") + query};
      if (!c.cookies.empty()) variables.push_back("HTTP_COOKIE=" + c.cookies);
      ProgramResult result = installation_.runCgi("zdb-io.exe", variables);
      EXPECT_EQ(result.status, 0) << c.name << ": " << query;
      EXPECT_EQ(result.out.find("Set-Cookie: MV_SES_ID_") != std::string::npos, c.setsCookie)
          << c.name << ": " << query << "\n"
          << result.out;
    }
  }
}

TEST_F(IORequestTest, OtherActionsDoNothingAndSaySo) {
  writeWholeFile(installation_.tempFile("kept"), "kept");
  for (const char* action : {"a", "C", "W", "dd", ""}) {
    ProgramResult result = io(std::string("WIT_fn=kept&WIT_sc=1&WIT_content=x&WIT_do=") + action);
    EXPECT_EQ(maskDate(result.out), expectedErrorPage(2007, "Syntax error.")) << action;
    EXPECT_EQ(result.status, 0) << action;
  }
  EXPECT_EQ(readWholeFile(installation_.tempFile("kept")), "kept");
}

TEST_F(IORequestTest, OnlyPlainNamesReachAFile) {
  const std::string outside = installation_.location() + "outside";
  writeWholeFile(outside, "outside");
  writeWholeFile(installation_.location() + "TEMP.txt", "sibling");
  const char* names[] = {
      "..%5Coutside",    "../outside", "..%2Foutside", "%2E%2E%2Foutside", "sub/x", "c:x", "..", ".", "",
      "%2Fetc%2Fpasswd", "..%5C..%5Cx"};
  for (const char* name : names) {
    for (const char* action : {"c", "w", "d"}) {
      const std::string query =
          std::string("WIT_do=") + action + "&WIT_fn=" + name + "&WIT_content=overwritten";
      ProgramResult result = io(query);
      EXPECT_EQ(maskDate(result.out), expectedErrorPage(2007, "Syntax error.")) << query;
      EXPECT_EQ(result.status, 0) << query;
    }
  }
  EXPECT_EQ(readWholeFile(outside), "outside");
  EXPECT_EQ(readWholeFile(installation_.location() + "TEMP.txt"), "sibling");
  EXPECT_FALSE(std::filesystem::exists(installation_.location() + "escape"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(installation_.location() + "TEMP"),
                          std::filesystem::directory_iterator()),
            0);
}

TEST_F(IORequestTest, SessionThatIsNoNumberIsNotUsed) {
  writeWholeFile(installation_.location() + "outside", "outside");
  // It would go into the cookie line and into the file name: neither happens.
  ProgramResult injected = io("WIT_do=c&WIT_sc=12%0D%0ASet-Cookie:+x=1");
  EXPECT_EQ(maskDate(injected.out), expiredCookies() + expectedErrorPage(2005, "Timeout occured."));
  ProgramResult escaping = io("WIT_do=d&WIT_sc=%2F..%2F..%2Foutside");
  EXPECT_EQ(maskDate(escaping.out), expectedErrorPage(2007, "Syntax error."));
  EXPECT_EQ(readWholeFile(installation_.location() + "outside"), "outside");
  ProgramResult attributes = io("WIT_do=w&WIT_sc=5;+Domain=example.org&WIT_fn=f");
  EXPECT_EQ(attributes.out, std::string(kPlainText) + "filename=f\n");
}

// The answer to a write echoes a name that anybody may choose: as a page of the site, a name such as an
// <svg onload=...> would run script in the site's name. It is plain text that no browser sniffs into a page,
// and it names no folder of the installation.
TEST_F(IORequestTest, AnswerToAWriteIsNoPageAndNamesNoFolder) {
  const char* names[] = {"%3Csvg+onload%3Dalert(document.cookie)%3E",
                         "%3Cimg+src%3Dx+onerror%3Dalert(1)%3E.html", "plain.txt"};
  for (const char* name : names) {
    ProgramResult result = io(std::string("WIT_do=w&WIT_content=x&WIT_fn=") + name);
    EXPECT_EQ(result.out.rfind(kPlainText, 0), 0u) << result.out;
    EXPECT_EQ(result.out.find(installation_.location()), std::string::npos) << result.out;
    EXPECT_EQ(result.status, 0) << name;
  }
}

// TEMP is written by the web server's account and the servers' account alike. A link or a special file
// planted there must neither carry a write to a file elsewhere nor serve a file elsewhere over the web.
TEST_F(IORequestTest, PlantedLinksAndSpecialFilesAreNeverFollowed) {
  const std::string secret = installation_.location() + "secret";
  writeWholeFile(secret, "secret");
  ASSERT_EQ(symlink(secret.c_str(), installation_.tempFile("link").c_str()), 0);
  ASSERT_EQ(symlink(secret.c_str(), installation_.tempFile("morvane-homepage.31").c_str()), 0);
  ASSERT_EQ(mkfifo(installation_.tempFile("fifo").c_str(), 0600), 0);

  for (const char* query : {"WIT_do=c&WIT_fn=link", "WIT_do=c&WIT_sc=31", "WIT_do=c&WIT_fn=fifo"}) {
    ProgramResult read = io(query);
    EXPECT_EQ(maskDate(read.out), expiredCookies() + expectedErrorPage(2005, "Timeout occured.")) << query;
    EXPECT_EQ(read.status, 0) << query;
  }

  ProgramResult written = io("WIT_do=w&WIT_fn=link&WIT_content=planted");
  EXPECT_EQ(written.out, std::string(kPlainText) + "filename=link\n");
  EXPECT_EQ(readWholeFile(secret), "secret");
  struct stat status;
  ASSERT_EQ(lstat(installation_.tempFile("link").c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(readWholeFile(installation_.tempFile("link")), "planted");
}

// A write that the disk does not take in full is a failure: the answer says so with a status and a page,
// never with a "filename=" of a file that is short or empty, and the web server's error log gets a line.
TEST_F(IORequestTest, WriteThatDoesNotFitIsAFailure) {
  ProgramRun fullDisk;
  fullDisk.fileSizeLimit = 4;
  ProgramResult result = io("WIT_do=w&WIT_fn=big.txt&WIT_content=more+than+four+bytes", fullDisk);
  EXPECT_EQ(maskDate(result.out),
            "Status: 500 Internal Server Error\r\n" + expectedErrorPage(2005, "Timeout occured."));
  EXPECT_NE(result.err.find("zdb-io.exe: CannotWriteTempFileException: cannot write big.txt"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.status, 0);
  EXPECT_FALSE(std::filesystem::exists(installation_.tempFile("big.txt")));

  // What fits is written as before.
  ProgramResult small = io("WIT_do=w&WIT_fn=small.txt&WIT_content=abc", fullDisk);
  EXPECT_EQ(small.out, std::string(kPlainText) + "filename=small.txt\n");
  EXPECT_EQ(readWholeFile(installation_.tempFile("small.txt")), "abc");
}

}  // namespace
