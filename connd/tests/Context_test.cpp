// The session context: its clocks, the reload count, closing the session, the exit steps of the state loop,
// and the lines the states write to the access and error logs.
#include "connd/Context.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "connd/ErrorStates.h"
#include "connd/HttpInfo.h"
#include "connd/Status.h"
#include "connd/tests/ConndTestSupport.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FileOutputStream.h"
#include "lib/LogInfo.h"
#include "lib/Process.h"
#include "lib/PropertyList.h"
#include "lib/ServerFifo.h"

namespace {

// A state that only stands there for its log operations, or fails as no state expects.
class PlainStatus : public Status {
 public:
  // failure, when given, is what the state's step does: it throws.
  explicit PlainStatus(Context* context, std::function<void()> failure = nullptr)
      : Status(context, nullptr), failure_(std::move(failure)) {}
  std::unique_ptr<Status> run() override {
    if (failure_) failure_();
    return nullptr;
  }

 private:
  std::function<void()> failure_;
};

// A database session whose end fails.
class FailingManager : public RecordingManager {
 public:
  using RecordingManager::RecordingManager;
  // The base class notes the call first, so the attempt is in the recorded calls although the
  // exception follows.
  void end() override {
    RecordingManager::end();
    throw CannotZdbSessionEndException();
  }
};

// Feeds one setting through the same apply() that takes a whole property list. The String is
// handed over by address, so it has to stay alive until apply() has returned, which the local
// variable ensures.
void applySetting(Config* config, const char* name, const char* value) {
  PropertyList<String> settings;
  String text(value);
  settings.set(name, &text);
  config->apply(settings);
}

std::string pidText() { return std::to_string(getpid()); }

class ContextTest : public ::testing::Test {
 protected:
  // The parts are joined without a separator, so location() has to end in a slash.
  std::string logPath(const char* name) const { return installation.location() + "log/" + name; }

  // Members are built in the order of declaration and destroyed in reverse, so the installation is
  // there before the context is made and outlasts it.
  TestInstallation installation;
  Context context{nullptr};
};

// The setting counts minutes and the argument seconds: "30" gives 30 * 60 = 1800. A setting
// outside 0 to 180, such as "200" or "-5", falls back to 1200 seconds. An argument from 0 to 180
// wins over the setting; -1 and 181 are outside that range, so the setting decides, as in the last
// row, where 181 with "30" gives 1800.
TEST_F(ContextTest, IdleLimitOfAPrivateSession) {
  const std::vector<std::tuple<const char*, int, int>> cases = {
      // idletimeout (null: not set), the argument, the limit in seconds
      {nullptr, -1, 1200}, {"30", -1, 1800}, {"200", -1, 1200}, {"0", -1, 0},      {"-5", -1, 1200},
      {"180", -1, 10800},  {"30", 0, 0},     {"30", 180, 180},  {"30", 181, 1800},
  };
  for (const auto& [idletimeout, argument, expected] : cases) {
    // A new context for each row keeps one row's setting from reaching a row that expects none.
    Context session(nullptr);
    if (idletimeout != nullptr) applySetting(session.config(), "idletimeout", idletimeout);
    EXPECT_EQ(session.setTime(argument), expected) << (idletimeout ? idletimeout : "none") << " " << argument;
  }
}

TEST_F(ContextTest, PublicSessionHasNoIdleLimit) {
  TestInstallation::storeEnvironment(Config::PublicKind, "public", {{"idletimeout", "30"}});
  context.config()->load("public");
  // Loading the configuration leaves the kind as it was; decideSessionKind() derives it from what
  // was loaded, so it has to be called after load().
  EXPECT_EQ(context.sessionKind(), Context::Private);
  context.decideSessionKind();
  EXPECT_EQ(context.sessionKind(), Context::Public);
  // Neither the stored 30 minutes nor an argument that a private session would accept, such as 60,
  // has an effect here.
  for (int argument : {-1, 0, 60, 200}) EXPECT_EQ(context.setTime(argument), 0) << argument;
}

// The environment's name begins with "public" but it is stored as an application, and the session
// stays private. A mere comparison of the name's beginning would get this wrong.
TEST_F(ContextTest, ApplicationEnvironmentIsAPrivateSession) {
  TestInstallation::storeEnvironment(Config::ApplicationKind, "public2", {{"dbname", "x"}});
  context.config()->load("public2");
  context.decideSessionKind();
  EXPECT_EQ(context.sessionKind(), Context::Private);
}

// The running process's object, recording how its timer is set instead of counting time.
class TimerRecordingProcess : public Process {
 public:
  // The handler belongs to the timer once it is passed in. This timer does not run, so the handler
  // is deleted here, after its presence has been noted.
  void setTimer(int seconds, Handler* handler) override {
    settings.emplace_back(seconds, handler != nullptr);
    delete handler;
  }
  std::vector<std::pair<int, bool>> settings;  // the seconds, and whether a handler came with them
};

TEST_F(ContextTest, BusyTimerRunsOnlyInAPublicSessionForItsLimit) {
  // This local object dies before the fixture's context, so the test detaches it at its end;
  // otherwise the context would keep a pointer to a destroyed process.
  TimerRecordingProcess process;
  context.setProcess(&process);
  // The kind has not been decided yet, so the session still counts as private and setTimer() is
  // not called at all. That differs from a call with 0 seconds, which would leave an entry.
  context.setBusyTime(-1);
  EXPECT_TRUE(process.settings.empty()) << "a private session has no busy limit";

  TestInstallation::storeEnvironment(Config::PublicKind, "public", {{"dbname", "x"}});
  context.config()->load("public");
  context.decideSessionKind();
  // As with the idle limit, the setting is in minutes and the argument in seconds: "5" arms 300,
  // while the argument 7 arms 7. A setting of "181" or "-1" falls back to 120 seconds. The rows
  // share one context, so the row without a setting has to come first, before any other row has
  // applied one.
  const std::vector<std::tuple<const char*, int, int>> cases = {
      // busytimeout (null: not set), the argument, the seconds armed (0: the timer stops)
      {nullptr, -1, 120}, {"5", -1, 300}, {"0", -1, 0}, {"180", -1, 10800}, {"181", -1, 120},
      {"-1", -1, 120},    {"5", 0, 0},    {"5", 7, 7},  {"5", 181, 300},
  };
  for (const auto& [busytimeout, argument, seconds] : cases) {
    if (busytimeout != nullptr) applySetting(context.config(), "busytimeout", busytimeout);
    process.settings.clear();
    context.setBusyTime(argument);
    // Comparing the whole list demands exactly one setTimer() call for each row, with a handler
    // when seconds are armed and none when the timer stops.
    const std::vector<std::pair<int, bool>> expected = {{seconds, seconds > 0}};
    EXPECT_EQ(process.settings, expected) << (busytimeout ? busytimeout : "none") << " " << argument;
  }
  context.setProcess(nullptr);
}

// Zero and a negative number both mean no limit: five checks return normally and leave the count
// at 5.
TEST_F(ContextTest, ReloadCountWithoutALimit) {
  for (const char* reloadafter : {"0", "-3"}) {
    Context session(nullptr);
    applySetting(session.config(), "reloadafter", reloadafter);
    for (int i = 0; i < 5; ++i) session.checkforreload();
    EXPECT_EQ(session.requestCount(), 5);
  }
}

TEST_F(ContextTest, CloseSessionEndsTheDatabaseSessionAndDropsThePipe) {
  std::vector<std::string> calls;
  context.setDataBaseManager(std::make_unique<RecordingManager>(&calls));
  context.setServerFifo(std::make_unique<ServerFifo>(pipeNameOf(getpid()).c_str()));
  context.closeSession();
  EXPECT_EQ(calls, std::vector<std::string>{"end"});
  EXPECT_EQ(context.dataBaseManager(), nullptr);
  EXPECT_EQ(context.serverFifo(), nullptr);
  // The first call released the manager, so a second close finds nothing to end and the recorded
  // calls stay at one.
  context.closeSession();
  EXPECT_EQ(calls.size(), 1u);
}

// The exception of end() reaches the caller, yet both members are null by then. The release
// therefore must not depend on end() returning normally.
TEST_F(ContextTest, CloseSessionWhoseEndFailsStillLetsGoOfEverything) {
  std::vector<std::string> calls;
  context.setDataBaseManager(std::make_unique<FailingManager>(&calls));
  context.setServerFifo(std::make_unique<ServerFifo>(pipeNameOf(getpid()).c_str()));
  EXPECT_THROW(context.closeSession(), CannotZdbSessionEndException);
  EXPECT_EQ(context.dataBaseManager(), nullptr);
  EXPECT_EQ(context.serverFifo(), nullptr);
  // The idle timeout ends the session all the same.
  context.setDataBaseManager(std::make_unique<FailingManager>(&calls));
  // The manager's end() throws here too, but the caller sees the TimeoutException and not the
  // failure of the database session.
  EXPECT_THROW(context.TimeoutOccured(), TimeoutException);
  EXPECT_EQ(context.dataBaseManager(), nullptr);
}

TEST_F(ContextTest, ExitStepsRemoveTheHomePageCopy) {
  // The states run inside the test process, so the copy they look for carries this process's id.
  const std::string copy = installation.location() + "TEMP/morvane-homepage." + pidText();
  TestInstallation::storeEnvironment(Config::DefaultKind, "default", {{"dbname", "x"}});
  { std::ofstream(copy) << "<html></html>"; }
  context.runFrom(std::make_unique<ProceedEndStatus>(&context, nullptr));
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_EQ(context.exitStatus(), 0);
  // A missing copy is no error.
  context.runFrom(std::make_unique<ProceedEndStatus>(&context, nullptr));
  EXPECT_EQ(context.exitStatus(), 0);
}

// Whatever a state throws, the library's Exception or not, ends the session with one line in its error log.
TEST_F(ContextTest, UnexpectedFailureEndsTheLoopAndIsLogged) {
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[] { throw CannotAllocateMemoryException("no memory"); }, "CannotAllocateMemoryException: no memory"},
      {[] { throw std::runtime_error("map::at"); }, "failure: map::at"},
      {[] { throw 42; }, "failure of an unknown kind"},
  };
  context.logs()->setErrorLevel(1);
  context.logs()->setErrorLog(logPath("error.log").c_str());
  for (const auto& [failure, described] : cases) {
    std::filesystem::remove(logPath("error.log"));
    context.runFrom(std::make_unique<PlainStatus>(&context, failure));
    EXPECT_EQ(context.exitStatus(), 1) << described;
    const std::string logged = readWholeFile(logPath("error.log"));
    const std::size_t bracket = logged.find(" [");
    ASSERT_NE(bracket, std::string::npos) << described;
    EXPECT_GT(bracket, 0u);  // the date of a file's line
    EXPECT_EQ(logged.substr(bracket),
              " [" + pidText() + "]: Unexpected " + described + "; the session ends.\n");
  }
}

// The access level is 2, so the lines of level 1 and 2 reach the access log and the one of level 3
// does not. The first line is written before a manager and a client name are set and so has
// neither user= nor host=.
TEST_F(ContextTest, AccessLogLinesNameResultTextUserAndHost) {
  context.logs()->setAccessLevel(2);
  context.logs()->setAccessLog(logPath("access.log").c_str());
  context.logs()->setDebugLevel(1);
  context.logs()->setDebugLog(logPath("debug.log").c_str());
  PlainStatus state(&context);
  state.accessLog("Login:ok", nullptr, 1);
  std::vector<std::string> calls;
  context.setDataBaseManager(std::make_unique<RecordingManager>(&calls));
  context.httpInfo()->setClientName("pc42");
  state.accessLog("Get:ok", "template=shop/list", 2);
  state.accessLog("Get:ok", "not written", 3);

  const std::string suffixes = " [" + pidText() + "]: Login:ok\n [" + pidText() +
                               "]: Get:ok template=shop/list user=alice host=pc42\n";
  // In the file each line begins with the local date; the debug copy has the line as it was written.
  const std::string access = readWholeFile(logPath("access.log"));
  std::string withoutDates;
  // Takes one line per turn and keeps the part from " [" up to and including its newline, hence
  // end + 1 - bracket. The walk relies on each line ending in a newline.
  for (std::size_t start = 0; start < access.size();) {
    std::size_t end = access.find('\n', start);
    std::size_t bracket = access.find(" [", start);
    ASSERT_GT(bracket, start);  // a date stands in front
    withoutDates += access.substr(bracket, end + 1 - bracket);
    start = end + 1;
  }
  EXPECT_EQ(withoutDates, suffixes);
  // The debug copy of every access line, also of one above the access log's level.
  const std::string debug = readWholeFile(logPath("debug.log"));
  // The comparison includes the dates, so both logs must have received the same text for the first
  // two lines. What follows in the debug log is the third line.
  EXPECT_EQ(debug.substr(0, access.size()), access);
  EXPECT_EQ(debug.substr(debug.find(" [", access.size())),
            " [" + pidText() + "]: Get:ok not written user=alice host=pc42\n");
}

TEST_F(ContextTest, LinesOfTheEventLogCarryNoDate) {
  context.logs()->setAccessLevel(1);
  context.logs()->setErrorLevel(1);
  context.logs()->openEventLog(String("Morvane"));
  PlainStatus state(&context);
  // One call writes two lines, the fixed "Timeout occurred." and the text passed in. Both are
  // looked for separately, whatever else the event log holds.
  state.logTimeout("Logout:timeout");
  const std::string events = readWholeFile(installation.eventLog());
  EXPECT_NE(events.find(" [" + pidText() + "]: Timeout occurred.\n"), std::string::npos) << events;
  EXPECT_NE(events.find(" [" + pidText() + "]: Logout:timeout\n"), std::string::npos) << events;
}

TEST_F(ContextTest, ClientStreamSpeaksTheProtocolUntilItIsDeleted) {
  EXPECT_EQ(context.stream(), nullptr);
  context.writeLine("nowhere");  // without a client nothing happens
  EXPECT_EQ(context.readLine(), nullptr);

  const std::string first = installation.path("first.out");
  const std::string second = installation.path("second.out");
  // The context owns the stream. Setting the second one replaces the first, so later output goes
  // to the second file; both files are read after deleteStream().
  context.setStream(std::make_unique<FileOutputStream>(first.c_str()));
  context.writeLine("250-a");
  context.writeLine(String("250 b"));
  context.write("raw");
  // The length is given because the bytes contain a NUL, at which a plain C string would end.
  context.write("\0x", 2);
  context.setStream(std::make_unique<FileOutputStream>(second.c_str()));
  context.writeLine("next");
  context.deleteStream();
  EXPECT_EQ(context.stream(), nullptr);
  // writeLine() adds CR LF and write() adds nothing: 7 + 7 + 3 + 2 = 19 bytes. The explicit count
  // keeps the NUL in the expected string.
  EXPECT_EQ(readWholeFile(first), std::string("250-a\r\n250 b\r\nraw\0x", 19));
  EXPECT_EQ(readWholeFile(second), "next\r\n");
}

}  // namespace
