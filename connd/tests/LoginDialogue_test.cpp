// The login dialogue of a real mvconnd, from its greeting: refused commands, the environment and its checks,
// the account, the error pages fetched with "GMSG", "EXIT" in each state, the logs and the reports of a
// public session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "connd/tests/ConndTestSupport.h"
#include "lib/Config.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// An environment a private login passes the checks with.
Settings privateSettings() {
  // These three keys are what the environment checks ask for. There is no "userid" or "passwd", so
  // a plain LGIN on this environment is answered with kUseridRequired.
  return {{"homepage", "/index.html"}, {"dbname", "shop"}, {"dbenvfile", "/etc/shop.env"}};
}

// Works on its own copy, so calls can be nested to drop several keys. A name that is not in the
// list leaves it unchanged.
Settings without(Settings settings, const std::string& name) {
  std::erase_if(settings, [&name](const auto& setting) { return setting.first == name; });
  return settings;
}

// Appends without looking for an entry of the same name, so it must be given a key the settings do
// not hold yet, otherwise the list carries the key twice.
Settings with(Settings settings, const std::string& name, const std::string& value) {
  settings.emplace_back(name, value);
  return settings;
}

// The answer to "GMSG": the 250 reply, the error document and the line end after it.
std::string errorPageAnswer(const std::string& heading) {
  // The expected page is compared with an answer that has gone through maskDate, so use this
  // together with it.
  return kErrorPageReply + expectedErrorPage(heading) + "\r\n";
}

class LoginDialogueTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so this object exists before the test body
  // starts a server and is destroyed after the body's ConndProcess objects are gone.
  TestInstallation installation;
};

TEST_F(LoginDialogueTest, RefusedCommandsAreAnsweredWithOneLineAndTheStateStays) {
  ConndProcess connd;
  EXPECT_EQ(connd.readReply(), kGreeting);
  // Each of these is wrong before a login: an unknown word, LGIN in lower case, USER and DONE too
  // early, GMSG with no error to show, and an empty line. The same process takes them all, which
  // shows that no refusal moves it on.
  for (const char* line : {"HELP", "lgin default", "USER alice secret", "GMSG", "DONE", ""}) {
    connd.send(std::string(line) + "\r\n");
    EXPECT_EQ(connd.readReply(), kCannotUse) << line;
  }
  connd.send("EXIT\r\n");
  // EXIT has no reply of its own, so nothing may follow the last refusal.
  EXPECT_EQ(connd.readToEnd(), "");
  EXPECT_EQ(connd.wait(), 0);
}

// Whoever can reach the dispatcher's port gets a connection server; one that says nothing, or sends a line
// that never ends, must not keep it: the login's reads have a deadline and its lines a limit, both from the
// server environment.
TEST_F(LoginDialogueTest, SilentOrEndlessPeerLosesItsConnectionServer) {
  // The file has to be written before the servers start. With a limit of 1024, the 1025 bytes sent
  // below are one too many, while the empty input and the unfinished "LGIN" can only run into the
  // deadline of 1.
  writeWholeFile(installation.location() + "lib/server.env", "readtimeout = 1\nmaxlinelength = 1024\n");
  for (const std::string& sent : {std::string(), std::string(1025, 'x'), std::string("LGIN")}) {
    ConndProcess connd;
    EXPECT_EQ(connd.readReply(), kGreeting);
    // The input is left open after this, so the server itself has to end the connection; a server
    // that waited for end of input would hang the test.
    if (!sent.empty()) connd.send(sent);
    EXPECT_EQ(connd.readToEnd(), "") << sent.size();
    EXPECT_EQ(connd.wait(), 0) << sent.size();
  }
}

TEST_F(LoginDialogueTest, EndOfInputEndsEveryLoginState) {
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", privateSettings());
  // What the front end sends before it goes away, and what it is answered.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", kGreeting},
      {"LGIN\r\n", std::string(kGreeting) + kUseridRequired},
      {"LGIN\r\nUSER alice secret\r\n", std::string(kGreeting) + kUseridRequired + kLoginVariables},
      {"LGIN nosuch\r\n", std::string(kGreeting) + "432 No such config-file.\r\n"},
  };
  // No reply is read between the lines, so the expected answer is the whole output in one string:
  // the greeting first, then one reply for each line sent.
  for (const auto& [lines, answer] : cases) {
    ConndProcess connd;
    connd.send(lines);
    // Closing the input is the only signal to stop, as no EXIT was sent. The replies to the lines
    // before it must still come out, and the exit code is 0.
    connd.closeInput();
    EXPECT_EQ(connd.readToEnd(), answer) << lines;
    EXPECT_EQ(connd.wait(), 0) << lines;
  }
}

TEST_F(LoginDialogueTest, MissingEnvironmentGives432AndTheEnvironmentErrorPage) {
  ConndProcess connd;
  connd.readReply();
  connd.send("LGIN nosuch\r\n");
  EXPECT_EQ(connd.readReply(), "432 No such config-file.\r\n");
  // A refused command keeps the stored error for the page.
  connd.send("HELP\r\n");
  EXPECT_EQ(connd.readReply(), kCannotUse);
  // GMSG is the last command of a failed login: the page is read up to the end of the output and
  // the process then ends by itself, without an EXIT.
  connd.send("GMSG\r\n");
  EXPECT_EQ(maskDate(connd.readToEnd()), errorPageAnswer("3006 : Failed to access the environment."));
  EXPECT_EQ(connd.wait(), 0);
  // The page keeps the catalogue's text; the log (here the event log) names the environment the login asked
  // for, which the page leaves out.
  const std::string events = readWholeFile(installation.eventLog());
  // The search text starts at the bracket that closes the line's prefix, so the test does not
  // depend on what stands before it.
  EXPECT_NE(events.find("]: Failed to access the environment. (environment \"nosuch\")\n"), std::string::npos)
      << events;
}

TEST_F(LoginDialogueTest, EveryFormOfLginLoadsItsEnvironment) {
  // The default environment has no account of its own, the application environment "sales" has one.
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", privateSettings());
  // Having both "userid" and "passwd" is what changes the reply to kUseridPrompt, so the reply
  // tells which environment was loaded.
  TestInstallation::storeEnvironment(Config::ApplicationKind, "sales",
                                     with(with(privateSettings(), "userid", "web"), "passwd", "pw"));
  // A user name without a password does not count as an account: the reply expected for "half" is
  // the same as for an environment with neither.
  TestInstallation::storeEnvironment(Config::ApplicationKind, "half",
                                     with(privateSettings(), "userid", "web"));
  // A name counts only when blanks or a tab set it off and nothing follows it. "LGIN sales extra"
  // and "LGINsales" get kUseridRequired, which "sales" would not give, so they did not load it; a
  // tab in place of the blank works.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"LGIN", kUseridRequired},      {"LGIN default", kUseridRequired},
      {"LGIN \t", kUseridRequired},   {"LGIN sales extra", kUseridRequired},
      {"LGINsales", kUseridRequired}, {"LGIN sales", kUseridPrompt},
      {"LGIN\tsales", kUseridPrompt}, {"LGIN half", kUseridRequired},
  };
  for (const auto& [line, expected] : cases) {
    ConndProcess connd;
    connd.readReply();
    connd.send(line + "\r\n");
    EXPECT_EQ(connd.readReply(), expected) << line;
    connd.send("EXIT\r\n");
    EXPECT_EQ(connd.readToEnd(), "") << line;
    EXPECT_EQ(connd.wait(), 0) << line;
  }
}

TEST_F(LoginDialogueTest, MalformedUserGives430AndTheAccountErrorPage) {
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", privateSettings());
  // The forms lack a password, have "-" alone, end in a blank with no password after it, or have
  // no blank after USER. None may be taken as a login with an empty password.
  for (const char* line : {"USER", "USER alice", "USER -", "USER alice ", "USERalice secret"}) {
    ConndProcess connd;
    connd.readReply();
    connd.send("LGIN\r\n");
    EXPECT_EQ(connd.readReply(), kUseridRequired);
    connd.send(std::string(line) + "\r\n");
    // The reply is the same as for a refused command, but here an error has been stored, so the
    // GMSG that follows brings a page instead of another refusal.
    EXPECT_EQ(connd.readReply(), kCannotUse) << line;
    connd.send("GMSG\r\n");
    EXPECT_EQ(maskDate(connd.readToEnd()),
              errorPageAnswer("3026 : Failed to connect to the database. 'userid' or 'passwd' is incorrect."))
        << line;
    EXPECT_EQ(connd.wait(), 0);
  }
}

TEST_F(LoginDialogueTest, AnotherCommandInPlaceOfUserGivesTheSyntaxErrorPage) {
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", privateSettings());
  ConndProcess connd;
  connd.readReply();
  connd.send("LGIN\r\n");
  connd.readReply();
  // DONE gets the same one-line reply as a malformed USER. Only the page tells them apart: 3002
  // for another command, 3026 for a bad account line.
  connd.send("DONE\r\n");
  EXPECT_EQ(connd.readReply(), kCannotUse);
  connd.send("GMSG\r\n");
  EXPECT_EQ(maskDate(connd.readToEnd()), errorPageAnswer("3002 : Syntax error."));
  EXPECT_EQ(connd.wait(), 0);
}

TEST_F(LoginDialogueTest, ExitEndsEveryLoginStateWithoutAnotherWord) {
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", privateSettings());
  // The lines that lead to the state, each with the reply it gets.
  const std::vector<std::vector<std::pair<std::string, std::string>>> paths = {
      {},
      {{"LGIN", kUseridRequired}},
      {{"LGIN", kUseridRequired}, {"USER alice secret", kLoginVariables}},
      {{"LGIN", kUseridRequired},
       {"USER alice secret", kLoginVariables},
       {"SVAR clientName pc42", kLoginVariables}},
      {{"LGIN nosuch", "432 No such config-file.\r\n"}},
  };
  // The empty path sends EXIT straight after the greeting, and the last one sends it after a
  // failed LGIN, where GMSG would also be possible. Each path gets a new process, and every reply
  // on the way is checked, so a failure shows which state was not reached.
  for (const auto& path : paths) {
    ConndProcess connd;
    EXPECT_EQ(connd.readReply(), kGreeting);
    for (const auto& [line, reply] : path) {
      connd.send(line + "\r\n");
      EXPECT_EQ(connd.readReply(), reply) << line;
    }
    connd.send("EXIT\r\n");
    EXPECT_EQ(connd.readToEnd(), "") << path.size();
    EXPECT_EQ(connd.wait(), 0) << path.size();
  }
}

TEST_F(LoginDialogueTest, LogFileThatCannotBeOpenedGives431AndItsPageWithThePathEscaped) {
  // Nothing creates this folder, so a log file inside it cannot be opened. Its name holds the
  // three characters that must be escaped in HTML: "no<b>&log/" has to appear in the page as
  // "no&lt;b&gt;&amp;log/".
  const std::string missing = installation.location() + "no<b>&log/";
  const std::string escaped = installation.location() + "no&lt;b&gt;&amp;log/";
  const std::vector<std::tuple<std::string, std::string>> cases = {
      {"acslog",
       "3005 : Failed to open log file " + escaped + "access.log because access permission was denied."},
      {"errorlog", "3007 : Failed to open error log file " + escaped +
                       "access.log because access permission was denied."},
  };
  for (const auto& [key, heading] : cases) {
    TestInstallation::storeEnvironment(Config::DefaultKind, "default",
                                       with(privateSettings(), key, missing + "access.log"));
    ConndProcess connd;
    connd.readReply();
    connd.send("LGIN\r\n");
    // The reply line says only "Syntax error." for both keys; which log failed, and where, is
    // found in the page.
    EXPECT_EQ(connd.readReply(), "431 Syntax error.\r\n") << key;
    connd.send("GMSG\r\n");
    EXPECT_EQ(maskDate(connd.readToEnd()), errorPageAnswer(heading)) << key;
    EXPECT_EQ(connd.wait(), 0);
    // Gives this round's key a path outside the missing folder, so that a leftover "acslog" cannot
    // be the reason the "errorlog" round fails.
    TestInstallation::storeEnvironment(Config::DefaultKind, "default",
                                       {{key, installation.path("fine.log")}});
  }
}

TEST_F(LoginDialogueTest, EnvironmentChecksStopAtTheFirstMissingKey) {
  // The order of the checks is homepage, dbname, dbenvfile. The cases with two keys missing prove
  // it: without homepage and dbname the page names homepage (3008), and without dbname and
  // dbenvfile it names dbname (3010).
  const std::vector<std::pair<Settings, std::string>> cases = {
      {without(privateSettings(), "homepage"), "3008 : 'homepage' is not specified in the environment."},
      {without(without(privateSettings(), "homepage"), "dbname"),
       "3008 : 'homepage' is not specified in the environment."},
      {without(privateSettings(), "dbname"), "3010 : 'dbname' is not specified in the environment."},
      {without(without(privateSettings(), "dbname"), "dbenvfile"),
       "3010 : 'dbname' is not specified in the environment."},
      {without(privateSettings(), "dbenvfile"), "3012 : 'dbenvfile' is not specified in the environment."},
  };
  int round = 0;
  for (const auto& [settings, heading] : cases) {
    // Each round stores its settings under a new name, env1 to env5, so no key of an earlier case
    // can fill the gap that the present one tests.
    const std::string name = "env" + std::to_string(++round);
    TestInstallation::storeEnvironment(Config::ApplicationKind, name.c_str(), settings);
    ConndProcess connd;
    connd.readReply();
    connd.send("LGIN " + name + "\r\n");
    EXPECT_EQ(connd.readReply(), "433 Config-file error.\r\n") << heading;
    connd.send("GMSG\r\n");
    EXPECT_EQ(maskDate(connd.readToEnd()), errorPageAnswer(heading));
    EXPECT_EQ(connd.wait(), 0);
  }
}

TEST_F(LoginDialogueTest, PublicSessionNeedsNoHomePage) {
  TestInstallation::storeEnvironment(
      Config::PublicKind, "public",
      {{"dbname", "shop"}, {"dbenvfile", "/etc/shop.env"}, {"userid", "web"}, {"passwd", "pw"}});
  ConndProcess connd;
  connd.readReply();
  // The environment is stored as "public" and asked for as "Public", so the login must find it in
  // spite of the capital. Its stored account leads to kUseridPrompt, although a private
  // environment without a homepage would give 433.
  connd.send("LGIN Public\r\n");
  EXPECT_EQ(connd.readReply(), kUseridPrompt);
  connd.send("EXIT\r\n");
  EXPECT_EQ(connd.wait(), 0);
}

TEST_F(LoginDialogueTest, LogsNameTheDialogueButNoSecret) {
  const std::string debugLog = installation.location() + "log/debug.log";
  const std::string accessLog = installation.location() + "log/access.log";
  TestInstallation::storeEnvironment(
      Config::DefaultKind, "default",
      with(with(with(privateSettings(), "debugloglevel", "1"), "debuglog", debugLog), "acslog", accessLog));
  ConndProcess connd;
  // The pid is needed later, because the server writes it in brackets into the line that starts
  // its error log.
  const std::string pid = std::to_string(connd.pid());
  // The entries holding "#" are value blocks: two lines are sent and one reply comes back. The
  // password in the USER line contains blanks, so everything after the user name has to stay out
  // of the log, not just the next word.
  const std::vector<std::pair<std::string, std::string>> dialogue = {
      {"LGIN", kUseridRequired},
      {"USER alice my secret words", kLoginVariables},
      {"SVAR clientName pc42", kLoginVariables},
      {"SVAR passwd", kValuePrompt},
      {"s3cr%21t\r\n#", kLoginVariables},
      {"SVAR PassWd hunter2 too", kLoginVariables},
      {"UVAR a.b", kValuePrompt},
      {"x+y\r\n#", kLoginVariables},
  };
  connd.readReply();
  for (const auto& [line, reply] : dialogue) {
    connd.send(line + "\r\n");
    EXPECT_EQ(connd.readReply(), reply) << line;
  }
  connd.send("EXIT\r\n");
  EXPECT_EQ(connd.wait(), 0);

  // LGIN is absent because the debug log's path comes from the environment that LGIN loads. Of the
  // USER line only the name is written, and a passwd value is masked in a block as well as on the
  // line, whatever the case of the variable's name. Other values are shown decoded: "x+y" becomes
  // "x y".
  EXPECT_EQ(readWholeFile(debugLog),
            "start debug log\n"
            " [" +
                pid +
                "]: start error log\n"
                "WaitUseridStatus::run\n"
                "USER alice\n"
                "WaitUseridStatus::doneUserid\n"
                "SVAR clientName pc42\n"
                "SVAR passwd\n"
                "value [********]\n"
                "SVAR PassWd ********\n"
                "UVAR a.b\n"
                "value [x y]\n"
                "EXIT\n");
  // The dialogue ends before any DONE, so the access log holds nothing beyond its opening line.
  EXPECT_EQ(readWholeFile(accessLog), "start access log\n");
  // Without an error log file the error log is the event log.
  const std::string events = readWholeFile(installation.eventLog());
  EXPECT_NE(events.find(" [" + pid + "]: start error log"), std::string::npos) << events;
  // The fragments are chosen to be found in raw or decoded text alike: "s3cr" stands before the
  // "%21" of its value, so decoding does not change it.
  for (const std::string& text : {readWholeFile(debugLog), readWholeFile(accessLog), events}) {
    for (const char* secret : {"secret", "words", "s3cr", "hunter2"})
      EXPECT_EQ(text.find(secret), std::string::npos);
  }
}

TEST_F(LoginDialogueTest, DebugLevelZeroWritesNoDebugLog) {
  const std::string debugLog = installation.location() + "log/debug.log";
  TestInstallation::storeEnvironment(
      Config::DefaultKind, "default",
      with(with(privateSettings(), "debugloglevel", "0"), "debuglog", debugLog));
  ConndProcess connd;
  connd.readReply();
  // All three lines go out in one piece, so the server must split them itself and answer in order:
  // one reply for LGIN, one for HELP and none for EXIT.
  connd.send("LGIN\r\nHELP\r\nEXIT\r\n");
  EXPECT_EQ(connd.readToEnd(), std::string(kUseridRequired) + kCannotUse);
  EXPECT_EQ(connd.wait(), 0);
  // Level 0 must prevent even the creation of the file, not just leave it empty, although
  // "debuglog" names a path.
  EXPECT_FALSE(std::filesystem::exists(debugLog));
}

TEST_F(LoginDialogueTest, DebugLogWithoutAFileGoesToTheInstallationsLogFolder) {
  TestInstallation::storeEnvironment(Config::DefaultKind, "default",
                                     with(privateSettings(), "debugloglevel", "1"));
  ConndProcess connd;
  connd.readReply();
  connd.send("LGIN\r\nEXIT\r\n");
  connd.readToEnd();
  EXPECT_EQ(connd.wait(), 0);
  const std::string debugLog = installation.location() + "log/morvane_debug.log";
  // With rfind and position 0 this is a test for the start of the text. A file that could not be
  // read or is empty fails it too.
  EXPECT_EQ(readWholeFile(debugLog).rfind("start debug log\n", 0), 0u) << debugLog;
}

TEST_F(LoginDialogueTest, PublicSessionReportsItsEndAndPrivateSessionReportsNothing) {
  ReportListener dispatcher;
  // The port has to be set before a server starts, as the server is what connects to it; the
  // listener lives until the end of the test and serves all the processes below.
  installation.setReportPort(dispatcher.port());
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", privateSettings());
  TestInstallation::storeEnvironment(
      Config::PublicKind, "public",
      {{"dbname", "shop"}, {"dbenvfile", "/etc/shop.env"}, {"userid", "web"}, {"passwd", "pw"}});
  {
    ConndProcess connd;
    const std::string pid = std::to_string(connd.pid());
    connd.readReply();
    connd.send("LGIN public\r\n");
    EXPECT_EQ(connd.readReply(), kUseridPrompt);
    connd.send("EXIT\r\n");
    EXPECT_EQ(connd.wait(), 0);
    // The report carries the pid of the server process, which is how the dispatcher can tell which
    // session ended.
    EXPECT_EQ(dispatcher.nextReport(), "TERMINATESESSION " + pid + "\r\n");
  }
  // Two sessions that must stay silent: one that logged in to a private environment and one that
  // left before any login.
  for (const char* login : {"LGIN\r\n", ""}) {
    ConndProcess connd;
    connd.readReply();
    connd.send(std::string(login) + "EXIT\r\n");
    EXPECT_EQ(connd.wait(), 0);
    // Checked only after wait has returned: the process is gone by then, so no report can still be
    // on its way from it.
    EXPECT_FALSE(dispatcher.hasPending()) << login;
  }
}

TEST_F(LoginDialogueTest, PublicSessionEndsNormallyWithoutADispatcher) {
  TestInstallation::storeEnvironment(
      Config::PublicKind, "public",
      {{"dbname", "shop"}, {"dbenvfile", "/etc/shop.env"}, {"userid", "web"}, {"passwd", "pw"}});
  ConndProcess connd;
  connd.readReply();
  // No ReportListener is created in this test. The missing receiver may neither add anything to
  // the answer nor change the exit code.
  connd.send("LGIN public\r\nEXIT\r\n");
  EXPECT_EQ(connd.readToEnd(), kUseridPrompt);
  EXPECT_EQ(connd.wait(), 0);
}

}  // namespace
