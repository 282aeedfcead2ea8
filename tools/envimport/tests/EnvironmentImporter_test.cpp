// The importer with a window, as the environment editor runs it: every message goes to the window, its
// answers decide, and nothing reaches standard error. A recording window stands in for the editor's boxes.
#include "tools/envimport/EnvironmentImporter.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/RegistryKey.h"
#include "lib/ServerConfig.h"
#include "lib/tests/EnvironmentTestSupport.h"
#include "tools/envimport/EnvironmentKeys.h"

namespace {

// Runs importEnvironment on small files written into a test installation and checks its result,
// the boxes it showed and what it stored. A test queues the window's answers first, imports
// through importQuietly, then compares the recorded boxes in order and reads the environment back.
// The window notes each box before it answers, so a refused question is on record too.
class RecordingWindow : public ImportWindow {
 public:
  struct Box {
    std::string text;
    Icon icon;
    bool question;
    // Lets EXPECT_EQ compare whole lists of boxes, so a missing, extra or reordered box fails a
    // test.
    bool operator==(const Box&) const = default;
    // GoogleTest finds this friend through the argument's type and uses it in failure messages;
    // the icon prints as its number, as in "question icon 2: ..." for QuestionIcon.
    friend void PrintTo(const Box& box, std::ostream* out) {
      *out << (box.question ? "question" : "message") << " icon " << box.icon << ": " << box.text;
    }
  };

  void showMessage(const char* text, Icon icon) override { boxes.push_back({text, icon, false}); }
  bool askYesNo(const char* text, Icon icon) override {
    boxes.push_back({text, icon, true});
    // With no answer queued the window says No, so a question that a test did not expect refuses
    // instead of agreeing.
    bool answer = answers.empty() ? false : answers.front();
    if (!answers.empty()) answers.pop_front();
    return answer;
  }

  std::vector<Box> boxes;
  std::deque<bool> answers;
};

using Box = RecordingWindow::Box;

class EnvironmentImporterTest : public ::testing::Test {
 protected:
  // Each call writes the same path, e.env, so a file has to be imported before the next one is
  // written.
  std::string file(const std::string& content) {
    return writeWholeFile(installation_.path("e.env"), content);
  }
  // Runs the importer with standard error caught, and checks that nothing went there.
  bool importQuietly(RecordingWindow& window, const std::string& path, const char* name, int kind,
                     bool overwrite = false) {
    testing::internal::CaptureStderr();
    bool result = importEnvironment(&window, path.c_str(), name, kind, overwrite);
    // This also ends the capture, which must happen before another one starts; a mismatch is
    // recorded without stopping the test, so the result is still returned.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return result;
  }

  // GoogleTest builds a new fixture for each test, so no test shares this object with another.
  OwnInstallation installation_;
};

using Values = std::vector<std::string>;

TEST_F(EnvironmentImporterTest, ErrorsGoToTheWindow) {
  RecordingWindow window;
  // The file is good and only the name is wrong; the next call has a good name and no file, so
  // each error has a single cause.
  EXPECT_FALSE(importQuietly(window, file("dbname=a\n"), "a/b", Config::ApplicationKind));
  EXPECT_FALSE(importQuietly(window, installation_.path("missing.env"), "sales", Config::ApplicationKind));
  EXPECT_EQ(window.boxes,
            (std::vector<Box>{{ImportWindow::IllegalNameText, ImportWindow::ErrorIcon, false},
                              {ImportWindow::CannotOpenFileText, ImportWindow::ErrorIcon, false}}));
  // The failed import under a legal name must not leave even an empty key behind.
  EXPECT_FALSE(RegistryKey(Config::environmentPath(Config::ApplicationKind, "sales")->text()).exists());
}

TEST_F(EnvironmentImporterTest, UnknownKeysAskWhetherToImportTheRest) {
  std::string path = file("homepage=/\ndbname=a\ndbenvfile=b\ncolour = deep blue\nsize=9\n");
  // The unknown lines are listed in file order and in one form, name, " = ", value: the file's
  // "size=9" is shown as "size = 9".
  const std::string question = std::string(ImportWindow::InvalidLinesText) +
                               "colour = deep blue\nsize = 9\n" + ImportWindow::ImportValidLinesText;

  RecordingWindow refusing;
  refusing.answers = {false};
  EXPECT_FALSE(importQuietly(refusing, path, "sales", Config::ApplicationKind));
  EXPECT_EQ(refusing.boxes, (std::vector<Box>{{question, ImportWindow::ErrorIcon, true}}));
  EXPECT_FALSE(RegistryKey(Config::environmentPath(Config::ApplicationKind, "sales")->text()).exists());

  RecordingWindow agreeing;
  agreeing.answers = {true};
  EXPECT_TRUE(importQuietly(agreeing, path, "sales", Config::ApplicationKind));
  EXPECT_EQ(agreeing.boxes.size(), 1u);
  // The two unknown keys are left out, and protocolversion=2.0, which the file does not hold, is
  // expected after the file's own keys.
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"),
            (Values{"homepage=/", "dbname=a", "dbenvfile=b", "protocolversion=2.0"}));
}

TEST_F(EnvironmentImporterTest, ReplacingAnEnvironmentIsTheWindowsQuestion) {
  // Without a window no question is asked here: the environment does not exist yet. The extra key
  // acslog later tells a replacement from a merge.
  ASSERT_TRUE(importEnvironment(nullptr, file("homepage=/\ndbname=a\ndbenvfile=b\nacslog=/l\n").c_str(),
                                "sales", Config::ApplicationKind));
  Values original = storedEnvironment(Config::ApplicationKind, "sales");
  std::string replacement = file("homepage=/new\ndbname=n\ndbenvfile=m\n");
  const Box question{ImportWindow::ReplaceEnvironmentText, ImportWindow::QuestionIcon, true};

  // The window's No holds even when the overwrite flag is set.
  RecordingWindow refusing;
  refusing.answers = {false};
  EXPECT_FALSE(importQuietly(refusing, replacement, "sales", Config::ApplicationKind, true));
  EXPECT_EQ(refusing.boxes, (std::vector<Box>{question}));
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"), original);

  RecordingWindow agreeing;
  agreeing.answers = {true};
  // The overwrite flag is left false: the window's Yes is enough to replace.
  EXPECT_TRUE(importQuietly(agreeing, replacement, "sales", Config::ApplicationKind));
  EXPECT_EQ(agreeing.boxes, (std::vector<Box>{question}));
  // The old acslog is gone although the new file does not mention it, so the old environment is
  // replaced whole.
  EXPECT_EQ(storedEnvironment(Config::ApplicationKind, "sales"),
            (Values{"homepage=/new", "dbname=n", "dbenvfile=m", "protocolversion=2.0"}));
}

TEST_F(EnvironmentImporterTest, WarningsGoToTheWindowAndTheImportGoesOn) {
  RecordingWindow window;
  // Neither warning is a question, so no answers are queued and the import still returns true.
  EXPECT_TRUE(
      importQuietly(window, file("dbname=a\ndbenvfile=b\npasswd=two words\n"), "public", Config::PublicKind));
  EXPECT_EQ(
      window.boxes,
      (std::vector<Box>{
          {ImportWindow::MandatoryMissingText, ImportWindow::WarningIcon, false},
          {"Warning: the value of passwd holds a blank; the servers read it only up to the first blank\n",
           ImportWindow::WarningIcon, false}}));
  // The blank is only warned about: the value is stored complete, "two words", not cut to "two".
  EXPECT_EQ(storedEnvironment(Config::PublicKind, "public"),
            (Values{"dbname=a", "dbenvfile=b", "passwd=two words", "protocolversion=2.0"}));
}

// The server environment knows its own keys and has no mandatory ones; stored without a server.env file, it
// is what the servers read.
TEST_F(EnvironmentImporterTest, ServerEnvironmentKeys) {
  RecordingWindow window;
  EXPECT_TRUE(importQuietly(window,
                            file("maxconnection=3\nnumberpublicsessions=5\nserverlog=/s.log\n"
                                 "serverloglevel=1\ndbname=shared\n"),
                            "server", Config::ServerKind));
  EXPECT_TRUE(window.boxes.empty());
  ServerConfig server;
  server.load();
  EXPECT_EQ(server.maxconnection(), 3);
  // The file asks for 5 public sessions but allows 3 connections, and the pool is expected to have
  // the smaller number, 3.
  EXPECT_EQ(server.publicSessionPoolSize(), 3);
  EXPECT_EQ(server.serverloglevel(), 1);
  EXPECT_STREQ(server.get("dbname")->text(), "shared");

  // The file spells this key in small letters; the capitals here check that case is ignored.
  EXPECT_TRUE(isKnownKey("MaxConnection", Config::ServerKind));
  // The reverse check: a server key is unknown to the other three kinds, while they do know
  // DebugLogLevel.
  for (int kind : {Config::PublicKind, Config::ApplicationKind, Config::DefaultKind}) {
    EXPECT_FALSE(isKnownKey("maxconnection", kind));
    EXPECT_TRUE(isKnownKey("DebugLogLevel", kind));
  }
  // A null first entry is an empty list, which fits the absence of a warning box above.
  EXPECT_EQ(mandatoryKeys(Config::ServerKind)[0], nullptr);
}

}  // namespace
