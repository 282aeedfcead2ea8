// Strangers on the open internet against the logins, through a real lighttpd and the CGI front end: logins
// to the public environment that would hold the connection limit, and guessing passwords at full speed. Every
// refusal is the system's own page, and nothing is left running for it.
#include <gtest/gtest.h>

#include <string>

#include "testing/ProgramRun.h"
#include "testing/TestFiles.h"
#include "testing/TestPatience.h"
#include "tests/e2e/E2eSupport.h"

namespace {

const std::string kSessionCookie = "MV_SES_ID_" + computerName();
const std::string kWrongPassword = "Login refused: unknown user or wrong password.";
const std::string kRefusal = "3026 : Failed to connect to the database. 'userid' or 'passwd' is incorrect.";
// lighttpd listens on 127.0.0.1; a client leaving from 127.0.0.2 has another REMOTE_ADDR.
const std::string kGuesser = "127.0.0.1";
const std::string kOtherAddress = "127.0.0.2";

class StrangersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
      GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
    }
    ASSERT_EQ(installation.failure(), "");
  }

  void serve(const std::string& settings) {
    installation.writeServerEnvironment(settings);
    ASSERT_TRUE(installation.startServers()) << installation.failure();
  }
  std::string P() const { return installation.location(); }

  HttpResponse login(const std::string& environment, const std::string& password, const std::string& from) {
    return httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                       "WIT_env=" + environment + "&WIT_userid=demo&WIT_passwd=" + password, {}, from);
  }
  static bool startsASession(const HttpResponse& answer) {
    CookieJar jar;
    jar.take(answer);
    return answer.status == 302 && jar.get(kSessionCookie).value_or("0") != "0";
  }
  int connectionServers() const { return processesOf(P() + "sbin/mvconnd"); }
  int occurrences(const std::string& text, const std::string& part) const {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }

  E2eInstallation installation;
};

// Anonymous logins that name the public environment: each is refused at once with the login's refusal page
// and holds no place of maxconnection, so a real login right after 200 of them gets its session; the pool's
// own logins go on, and visitors get their pages.
TEST_F(StrangersTest, LoginsToThePublicEnvironmentHoldNoPlaceOfTheConnectionLimit) {
  serve("maxconnection = 5\nnumberpublicsessions = 2\n");
  int refused = 0;
  std::string odd;
  for (int i = 0; i < 200; ++i) {
    const HttpResponse answer = httpRequest(installation.site() + "/cgi-bin/zdb-login.exe", "",
                                            std::string("WIT_env=public&n=") + std::to_string(i));
    if (answer.status == 200 && answer.body.find(kRefusal) != std::string::npos && !startsASession(answer)) {
      ++refused;
    } else if (odd.empty()) {
      odd = std::to_string(answer.status) + " " + answer.body;
    }
  }
  EXPECT_EQ(refused, 200) << odd;
  EXPECT_TRUE(startsASession(login("demo", "demo", kGuesser)));
  const HttpResponse visit = httpRequest(installation.site() + "/cgi-bin/zdb-get.exe?WIT_template=tm/visit");
  EXPECT_NE(visit.body.find("Visit the gallery"), std::string::npos) << visit.body;

  ProgramRun status;
  status.command = {P() + "sbin/mvstatus"};
  const std::string shown = runProgram(status).out;
  EXPECT_NE(shown.find("private sessions: 1"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("public sessions outside the pool"), std::string::npos) << shown;
  // The pool's two sessions and the real login's: nothing else runs, once the last refused server has gone.
  EXPECT_TRUE(waitUntil([&] { return connectionServers() == 3; })) << connectionServers();
}

// Guessing one account's password from one address: past the free failures every login from there is
// refused unchecked, even with the right password, while the account's user at another address logs in.
TEST_F(StrangersTest, GuessingPasswordsSlowsTheGuesserAloneAndIsReportedOnce) {
  serve("loginfailuresfree = 3\nloginfaildelay = 60\nloginfaildelaymax = 120\n");
  for (int i = 0; i < 4; ++i) {
    const HttpResponse answer = login("demo", "guess" + std::to_string(i), kGuesser);
    EXPECT_EQ(answer.status, 200) << i;
    EXPECT_NE(answer.body.find(kWrongPassword), std::string::npos) << i << answer.body;
  }
  // The right password from the guessing address is not even checked now.
  for (const std::string& password : {std::string("demo"), std::string("guess9")}) {
    const HttpResponse answer = login("demo", password, kGuesser);
    EXPECT_EQ(answer.status, 200) << password;
    EXPECT_NE(answer.body.find(kRefusal), std::string::npos) << password << answer.body;
    EXPECT_FALSE(startsASession(answer)) << password;
  }
  for (int i = 0; i < 20; ++i) login("demo", "more" + std::to_string(i), kGuesser);

  // The account's own user, elsewhere, is not slowed and gets the session.
  EXPECT_TRUE(startsASession(login("demo", "demo", kOtherAddress)));

  const std::string events = readWholeFile(installation.eventLog());
  EXPECT_EQ(occurrences(events, "Failed logins in a burst"), 1) << events;
  EXPECT_NE(events.find("the account \"demo\" from the address " + kGuesser), std::string::npos) << events;
  // Only the other address's session runs: no refused login left a connection server behind.
  EXPECT_TRUE(waitUntil([&] { return connectionServers() == 1; })) << connectionServers();
}

}  // namespace
