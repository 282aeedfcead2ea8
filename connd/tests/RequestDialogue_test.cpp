// The request dialogue run on a context whose named pipe the test opens, as a front end: the session id and
// key, the kind of request, the variables of a get and of a logout, "EXIT" in each state, a pipe that fails,
// and a public session's reports to the dispatcher.
#include "connd/RequestDialogue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "connd/Context.h"
#include "connd/ErrorStates.h"
#include "connd/Note.h"
#include "connd/tests/ConndTestSupport.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/LogInfo.h"
#include "lib/Process.h"
#include "lib/ServerFifo.h"
#include "lib/Stream.h"
#include "testing/TestChild.h"
#include "testing/TestPatience.h"

namespace {

constexpr const char* kKey = "0123456789abcdef0123456789ABCDEF";

std::vector<std::string> valuesOf(List<String>* list) {
  std::vector<std::string> values;
  if (list == nullptr) return values;
  for (bool more = list->first(); more; more = list->next()) values.emplace_back(list->current()->text());
  return values;
}

std::string textOf(const String* text) { return text ? text->text() : "<null>"; }

// A logged-in private session of this process, waiting on its named pipe.
class RequestDialogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestInstallation::storeEnvironment(Config::DefaultKind, "default",
                                       {{"homepage", "/index.html"},
                                        {"dbname", "shop"},
                                        {"dbenvfile", "/etc/shop.env"},
                                        {"debugloglevel", "1"},
                                        {"debuglog", debugLog()}});
    context = std::make_unique<Context>(nullptr);
    context->config()->load("default");
    context->logs()->setDebugLevel(1);
    context->logs()->setDebugLog(debugLog().c_str());
    context->decideSessionKind();
    context->setSessionKey(kKey);
    context->setServerFifo(std::make_unique<ServerFifo>(pipeName().c_str()));
  }

  std::string debugLog() const { return installation.location() + "log/debug.log"; }
  std::string pipeName() const { return pipeNameOf(getpid()); }
  std::string sess() const { return "SESS " + std::to_string(getpid()) + " " + kKey + "\r\n"; }

  std::unique_ptr<DialogueRun> start() {
    return std::make_unique<DialogueRun>(context.get(),
                                         std::make_unique<WaitClientRequestStatus>(context.get(), nullptr));
  }

  // Sends each line and expects its reply.
  static void converse(PipeClient& client, const std::vector<std::pair<std::string, std::string>>& dialogue) {
    for (const auto& [line, reply] : dialogue) {
      client.send(line);
      EXPECT_EQ(client.readReply(), reply) << line;
    }
  }

  TestInstallation installation;
  std::unique_ptr<Context> context;
};

TEST_F(RequestDialogueTest, PrivateSessionTakesOnlyItsOwnIdWithItsOwnKey) {
  auto run = start();
  PipeClient client(pipeName());
  EXPECT_EQ(client.readReply(), kSessionIdPrompt);
  const std::string pid = std::to_string(getpid());
  for (const std::string& line : std::vector<std::string>{
           "SESS " + pid, "SESS " + pid + " 0123456789abcdef0123456789abcdeF",
           "SESS " + pid + " " + kKey + "0", "SESS " + pid + " " + std::string(kKey).substr(1),
           "SESS " + std::to_string(getpid() + 1) + " " + kKey, "SESS 0" + pid + " " + kKey, "SESS",
           "sess " + pid + " " + kKey, "EXEC"}) {
    client.send(line + "\r\n");
    EXPECT_EQ(client.readReply(), kCannotUse) << line;
  }
  client.send("SESS\t" + pid + "  " + kKey + "\r\n");
  EXPECT_EQ(client.readReply(), kInputCommand);
  client.send("EXIT\r\n");
  EXPECT_EQ(client.readToEnd(), "");
  EXPECT_EQ(run->finish(), (std::vector<std::string>{
                               "WaitClientRequestStatus", "WaitSessionIdStatus", "WaitSessionIdStatus",
                               "WaitSessionIdStatus", "WaitSessionIdStatus", "WaitSessionIdStatus",
                               "WaitSessionIdStatus", "WaitSessionIdStatus", "WaitSessionIdStatus",
                               "WaitSessionIdStatus", "WaitSessionIdStatus", "WaitExecOrLogoutStatus"}));
  // The key never reaches the debug log.
  EXPECT_EQ(readWholeFile(debugLog()).find(kKey), std::string::npos);
}

TEST_F(RequestDialogueTest, PrivateSessionWithoutAKeyTakesNoSess) {
  context->setSessionKey(nullptr);
  auto run = start();
  PipeClient client(pipeName());
  client.readReply();
  for (const std::string& line :
       {"SESS " + std::to_string(getpid()), "SESS " + std::to_string(getpid()) + " x", std::string("EXIT")}) {
    client.send(line + "\r\n");
    EXPECT_EQ(client.readReply(), kCannotUse) << line;
  }
  // Ends the dialogue as its owner: the session waits for this very line, so the key is in place before it
  // is read.
  context->setSessionKey(kKey);
  client.send(sess() + "EXIT\r\n");
  EXPECT_EQ(client.readToEnd(), kInputCommand);
  run->finish();
}

// Resident memory of this process in kB.
long residentKb() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST_F(RequestDialogueTest, ASessionThatGoesIdleGivesTheHeapItsRequestLeftFreeBack) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's allocator keeps a heap of its own, which the C library cannot trim";
#endif
  // A request that made many small values and freed most of them leaves holes in the heap that the C
  // library keeps for the next one: gone from the process only by a trim.
  constexpr int kBlocks = 10000;
  std::vector<std::unique_ptr<char[]>> kept;
  {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < kBlocks; ++i) {
      blocks.push_back(std::make_unique<char[]>(4000));
      std::memset(blocks.back().get(), 1, 4000);
    }
    for (int i = 0; i < kBlocks; i += 16) kept.push_back(std::move(blocks[i]));
  }
  const long withHoles = residentKb();
  ASSERT_GT(withHoles, 30000);
  auto run = start();
  // No client comes: the waiting session trims once it has waited a while.
  EXPECT_TRUE(waitUntil([&] { return residentKb() < withHoles - 20000; }))
      << "resident " << residentKb() << " kB, " << withHoles << " kB before the wait";
  PipeClient client(pipeName());
  EXPECT_EQ(client.readReply(), kSessionIdPrompt);
  converse(client, {{sess(), kInputCommand}});
  client.send("EXIT\r\n");
  run->finish();
}

TEST_F(RequestDialogueTest, GetCollectsRequestAndUserVariables) {
  auto run = start();
  PipeClient client(pipeName());
  client.readReply();
  converse(client, {
                       {sess(), kInputCommand},
                       {"EXEC\r\n", kRequestVariables},
                       {"SVAR template shop/list\r\n", kRequestVariables},
                       {"SVAR Template other\r\n", kRequestVariables},
                       {"SVAR oid\r\n", kValuePrompt},
                       {"a+b%2Cc\r\n#\r\n", kRequestVariables},
                       {"SVAR ctype %41 as it stands\r\n", kRequestVariables},
                       {"SVAR\r\n", kRequestVariables},
                       {"UVAR x.y\r\n", kValuePrompt},
                       {"x.y\r\n#\r\n", kRequestVariables},
                       {"UVAR x.y second value\r\n", kRequestVariables},
                       {"UVAR empty\r\n", kValuePrompt},
                       {"#\r\n", kRequestVariables},
                       {"HELP\r\n", kCannotUse},
                   });
  client.send("DONE\r\n");
  run->finish();
  ASSERT_NE(run->handedOver(), nullptr);

  auto* note = dynamic_cast<NoteForGet*>(context->note());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(textOf(note->templateName()), "shop/list");
  EXPECT_EQ(textOf(note->requestVariable("Template")), "other");
  EXPECT_EQ(textOf(note->oid()), "a b,c");
  EXPECT_EQ(textOf(note->ctype()), "%41 as it stands");
  EXPECT_EQ(note->requestVariables()->count(), 4);
  EXPECT_EQ(valuesOf(note->getUserVariables()->get("wit_x_y")),
            (std::vector<std::string>{"xy", "second value"}));
  EXPECT_EQ(valuesOf(note->getUserVariables()->get("wit_empty")), (std::vector<std::string>{""}));
  EXPECT_EQ(note->getUserVariables()->get("wit_x.y"), nullptr);
  EXPECT_EQ(note->getUserVariables()->count(), 2);
}

TEST_F(RequestDialogueTest, LogoutCollectsItsPageAndVariables) {
  auto run = start();
  PipeClient client(pipeName());
  client.readReply();
  converse(client,
           {
               {sess(), kInputCommand},
               {"LGOT /bye.html\r\n", kRequestVariables},
               {"SVAR urlpath\r\n",
                "351-Please give me a URLencodeing value.\r\n351 If you finish to send all value, just say "
                "'#'.\r\n"},
               {"%2Fhome\r\n#\r\n", kRequestVariables},
               {"SVAR Template a\r\n", kRequestVariables},
               {"SVAR template b\r\n", kRequestVariables},
               {"UVAR n.m\r\n",
                "351-Please give me a URL encode value.\r\n351 If you finish to send all value, just say "
                "'#'.\r\n"},
               {"1\r\n#\r\n", kRequestVariables},
           });
  client.send("DONE\r\n");
  run->finish();
  ASSERT_NE(run->handedOver(), nullptr);

  auto* note = dynamic_cast<NoteForLogout*>(context->note());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(textOf(note->logoutPage()), "/bye.html");
  EXPECT_EQ(textOf(note->systemVariable("urlpath")), "/home");
  EXPECT_EQ(textOf(note->systemVariable("TEMPLATE")), "b");
  EXPECT_EQ(note->systemVariables()->count(), 2);
  EXPECT_EQ(valuesOf(note->userVariables()->get("WIT_N_M")), (std::vector<std::string>{"1"}));
}

TEST_F(RequestDialogueTest, LogoutWithoutAPageAndANewNotePerRequest) {
  auto run = start();
  {
    PipeClient client(pipeName());
    client.readReply();
    converse(client,
             {{sess(), kInputCommand}, {"EXEC\r\n", kRequestVariables}, {"UVAR a 1\r\n", kRequestVariables}});
  }
  // The front end went away in the middle: the session waits for the next request.
  PipeClient client(pipeName());
  EXPECT_EQ(client.readReply(), kSessionIdPrompt);
  converse(client, {{sess(), kInputCommand}, {"LGOT\t\r\n", kRequestVariables}});
  client.send("DONE\r\n");
  run->finish();
  auto* note = dynamic_cast<NoteForLogout*>(context->note());
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->logoutPage(), nullptr);
  EXPECT_EQ(note->userVariables()->count(), 0);
}

TEST_F(RequestDialogueTest, MalformedLogoutSendsTheErrorPageAtOnceAndEndsTheSession) {
  auto run = start();
  PipeClient client(pipeName());
  client.readReply();
  converse(client, {{sess(), kInputCommand}});
  client.send("LGOT /a.html /b.html\r\n");
  EXPECT_EQ(maskDate(client.readToEnd()), kCannotUse + expectedErrorPage("3002 : Syntax error.") + "\r\n");
  EXPECT_EQ(run->finish(),
            (std::vector<std::string>{"WaitClientRequestStatus", "WaitSessionIdStatus",
                                      "WaitExecOrLogoutStatus", "ProceedGMSGStatus", "ProceedEndStatus"}));
  EXPECT_EQ(context->errorInfo(), nullptr);
}

TEST_F(RequestDialogueTest, ExitInEachStateAndWhetherTheDatabaseSessionIsEnded) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> path;
    std::vector<std::string> calls;  // what the database session was asked to do
  };
  const std::vector<Case> cases = {
      // Any local account may reach the pipe: "EXIT" counts only from the owner, after the id and key.
      {{{"EXIT\r\n", kCannotUse}, {sess(), kInputCommand}}, {}},
      {{{sess(), kInputCommand}}, {}},
      {{{sess(), kInputCommand}, {"EXEC\r\n", kRequestVariables}}, {}},
      {{{sess(), kInputCommand}, {"LGOT\r\n", kRequestVariables}}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> calls;
    context->setDataBaseManager(std::make_unique<RecordingManager>(&calls));
    context->setServerFifo(nullptr);
    context->setServerFifo(std::make_unique<ServerFifo>(pipeName().c_str()));
    auto run = start();
    PipeClient client(pipeName());
    EXPECT_EQ(client.readReply(), kSessionIdPrompt);
    converse(client, c.path);
    client.send("EXIT\r\n");
    EXPECT_EQ(client.readToEnd(), "") << c.path.size();
    run->finish();
    EXPECT_EQ(run->handedOver(), nullptr);
    EXPECT_EQ(calls, c.calls) << c.path.size();
    EXPECT_EQ(context->dataBaseManager() == nullptr, !c.calls.empty());
    context->setDataBaseManager(nullptr);
  }
}

// Every local account may connect to a private session's pipe. A stranger may not end the session, hold it
// with a connection that says nothing, or grow it with a line that never ends; its owner is served after
// each of them.
TEST_F(RequestDialogueTest, PrivatePipeTakesNothingFromStrangers) {
  const std::string errorLog = installation.location() + "log/error.log";
  context->logs()->setErrorLevel(1);
  context->logs()->setErrorLog(errorLog.c_str());
  TestInstallation::storeEnvironment(Config::DefaultKind, "default",
                                     {{"homepage", "/index.html"},
                                      {"dbname", "shop"},
                                      {"dbenvfile", "/etc/shop.env"},
                                      {"readtimeout", "1"},
                                      {"maxlinelength", "1024"}});
  context->config()->load("default");
  auto run = start();
  {
    PipeClient stranger(pipeName());
    EXPECT_EQ(stranger.readReply(), kSessionIdPrompt);
    stranger.send("EXIT\r\n");
    EXPECT_EQ(stranger.readReply(), kCannotUse);
  }
  {
    // Connections wait side by side: the owner's, behind a silent one, is served at once, and the silent one
    // is dropped at its deadline.
    PipeClient silent(pipeName());
    EXPECT_EQ(silent.readReply(), kSessionIdPrompt);
    PipeClient owner(pipeName());
    EXPECT_EQ(owner.readReply(), kSessionIdPrompt);
    converse(owner, {{sess(), kInputCommand}});
    EXPECT_EQ(silent.readToEnd(), "");
  }
  {
    PipeClient endless(pipeName());
    EXPECT_EQ(endless.readReply(), kSessionIdPrompt);
    endless.send(std::string(1025, 'x'));
    EXPECT_EQ(endless.readToEnd(), "");
  }
  EXPECT_NE(
      readWholeFile(errorLog).find("]: A line longer than 1024 bytes came from the client; its connection "
                                   "is closed.\n"),
      std::string::npos)
      << readWholeFile(errorLog);
  PipeClient owner(pipeName());
  EXPECT_EQ(owner.readReply(), kSessionIdPrompt);
  owner.send(sess() + "EXIT\r\n");
  EXPECT_EQ(owner.readToEnd(), kInputCommand);
  run->finish();
}

// A password reaches a get as a form field of that name, which the front end sends as a user variable: on
// the line or as a value block, no debug line shows it.
TEST_F(RequestDialogueTest, APasswordFormFieldIsNeverDebugged) {
  auto run = start();
  PipeClient client(pipeName());
  client.readReply();
  converse(client, {{sess(), kInputCommand},
                    {"EXEC\r\n", kRequestVariables},
                    {"UVAR passwd on-the-line\r\n", kRequestVariables},
                    {"UVAR PassWD\r\n", kValuePrompt},
                    {"in%2Da%2Dblock\r\n#\r\n", kRequestVariables},
                    {"SVAR passwd system-value\r\n", kRequestVariables}});
  client.send("EXIT\r\n");
  client.readToEnd();
  run->finish();
  const std::string logged = readWholeFile(debugLog());
  for (const char* secret : {"on-the-line", "in-a-block", "in%2Da", "system-value"})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in\n" << logged;
  EXPECT_NE(logged.find("UVAR passwd ********\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("value [********]\n"), std::string::npos) << logged;
}

// The plug-in passes the browser's cookies and the request headers on as variables; those that carry
// credentials are never debugged either.
TEST_F(RequestDialogueTest, CookiesAndCredentialHeadersAreNeverDebugged) {
  auto run = start();
  PipeClient client(pipeName());
  client.readReply();
  converse(client, {{sess(), kInputCommand},
                    {"EXEC\r\n", kRequestVariables},
                    {"SVAR cookie\r\n", kValuePrompt},
                    {"theme%3Ddark%3B%20MV%5FSES%5FID%5Fh%3D7\r\n#\r\n", kRequestVariables},
                    {"UVAR Token tok-on-the-line\r\n", kRequestVariables},
                    {"UVAR Xsecret\r\n", kValuePrompt},
                    {"secret%2Din%2Da%2Dblock\r\n#\r\n", kRequestVariables},
                    {"UVAR Authorization basic-credentials\r\n", kRequestVariables},
                    {"UVAR Host shown\r\n", kRequestVariables}});
  client.send("EXIT\r\n");
  client.readToEnd();
  run->finish();
  const std::string logged = readWholeFile(debugLog());
  for (const char* secret : {"theme", "MV%5FSES", "tok-on-the-line", "in%2Da", "basic-credentials"})
    EXPECT_EQ(logged.find(secret), std::string::npos) << secret << " in\n" << logged;
  EXPECT_NE(logged.find("UVAR Token ********\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("UVAR Host shown"), std::string::npos) << logged;
}

// The idle limit runs from the owner's last request: connections of strangers, who cannot name the session,
// must not keep it alive for ever.
TEST_F(RequestDialogueTest, StrangersDoNotExtendTheIdleLimit) {
  TestInstallation::storeEnvironment(Config::DefaultKind, "default",
                                     {{"homepage", "/index.html"},
                                      {"dbname", "shop"},
                                      {"dbenvfile", "/etc/shop.env"},
                                      {"idletimeout", "1"}});
  context->config()->load("default");
  auto run = start();
  const auto started = std::chrono::steady_clock::now();
  bool pipeGone = false;
  // Before the limit of one minute the session answers every stranger; well after it, it must be gone.
  while (!pipeGone && std::chrono::steady_clock::now() - started < std::chrono::seconds(100)) {
    try {
      PipeClient stranger(pipeName());
      stranger.readReply();
      stranger.send("SESS " + std::to_string(getpid()) + " 00000000000000000000000000000000\r\n");
      stranger.readReply();
    } catch (const CannotGetNamedPipeInstanceException&) {
      pipeGone = true;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
  }
  EXPECT_TRUE(pipeGone);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(55));
  if (pipeGone) {
    EXPECT_EQ(run->finish().back(), "WaitSessionIdStatus");
  }
}

TEST_F(RequestDialogueTest, FailedWaitForARequestLogsTheErrorAndEndsTheSession) {
  const std::string errorLog = installation.location() + "log/error.log";
  context->logs()->setErrorLevel(1);
  context->logs()->setErrorLog(errorLog.c_str());
  context->setServerFifo(nullptr);
  auto run = start();
  EXPECT_EQ(run->finish(), (std::vector<std::string>{"WaitClientRequestStatus", "WaitSessionIdStatus",
                                                     "ProceedGMSGStatus", "ProceedEndStatus"}));
  const std::string logged = readWholeFile(errorLog);
  EXPECT_NE(logged.find(" [" + std::to_string(getpid()) + "]: Cannot accept fifo file.\n"), std::string::npos)
      << logged;
}

TEST_F(RequestDialogueTest, TimeoutEndsTheDatabaseSessionAndDropsThePipe) {
  std::vector<std::string> calls;
  context->setDataBaseManager(std::make_unique<RecordingManager>(&calls));
  EXPECT_THROW(context->TimeoutOccured(), TimeoutException);
  EXPECT_EQ(calls, std::vector<std::string>{"end"});
  EXPECT_EQ(context->dataBaseManager(), nullptr);
  EXPECT_EQ(context->serverFifo(), nullptr);
  EXPECT_THROW(PipeClient client(pipeName()), CannotGetNamedPipeInstanceException);
}

// A public session runs in a child process of its own (its busy timeout ends the process); the test is its
// front end and its dispatcher.
class PublicSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { installation.setReportPort(dispatcher.port()); }

  void storePublic(const std::string& reloadafter, const std::string& publicidletimeout = "20") {
    TestInstallation::storeEnvironment(Config::PublicKind, "public",
                                       {{"dbname", "shop"},
                                        {"dbenvfile", "/etc/shop.env"},
                                        {"userid", "web"},
                                        {"passwd", "pw"},
                                        {"reloadafter", reloadafter},
                                        {"publicidletimeout", publicidletimeout}});
  }

  // Starts the session's dialogue at the wait for a request; returns its process id.
  pid_t startSession() {
    pid_t pid = fork();
    if (pid == 0) runSession();
    child = pid;
    return pid;
  }

  [[noreturn]] static void runSession() {
    {
      int status = 99;
      try {
        Process process;
        Context context(nullptr);
        context.setProcess(&process);
        context.config()->load("public");
        context.decideSessionKind();
        context.setServerFifo(std::make_unique<ServerFifo>(pipeNameOf(getpid()).c_str()));
        context.runFrom(std::make_unique<WaitClientRequestStatus>(&context, nullptr));
        status = context.exitStatus();
      } catch (...) {
      }
      _exit(status);
    }
  }

  int waitSession() {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    child = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void TearDown() override {
    if (child > 0) {
      kill(child, SIGKILL);
      waitSession();
    }
  }

  ReportListener dispatcher;
  TestInstallation installation;
  pid_t child = -1;
};

TEST_F(PublicSessionTest, ReportsReadyBeforeEachWaitAndGivesUpAfterReloadafterRequests) {
  storePublic("2");
  const std::string pid = std::to_string(startSession());
  for (int request = 1; request <= 2; ++request) {
    EXPECT_EQ(dispatcher.nextReport(), "READY " + pid + "\r\n") << request;
    PipeClient client(pipeNameOf(std::stoi(pid)));
    EXPECT_EQ(client.readReply(), kSessionIdPrompt);
    // A public session is anybody's: its id alone will do, and a key that comes along is ignored.
    client.send("SESS " + pid + (request == 1 ? "" : " anykey") + "\r\n");
    EXPECT_EQ(client.readReply(), kInputCommand);
  }
  EXPECT_EQ(dispatcher.nextReport(), "BUSYTIMEOUT " + pid + "\r\n");
  EXPECT_EQ(waitSession(), 255);
  EXPECT_FALSE(dispatcher.hasPending());
  // Every report came on the one connection the session keeps.
  EXPECT_EQ(dispatcher.connectionsAccepted(), 1);
}

TEST_F(PublicSessionTest, ExpiredBusyTimerReportsAndEndsTheProcessWith255) {
  storePublic("0");
  child = fork();
  if (child == 0) {
    Process process;
    Context context(nullptr);
    context.setProcess(&process);
    context.config()->load("public");
    context.decideSessionKind();
    // A request that never ends: only the busy timer gets the process out of it.
    context.setBusyTime(1);
    for (;;) pause();
  }
  ASSERT_GT(child, 0);
  EXPECT_EQ(dispatcher.nextReport(), "BUSYTIMEOUT " + std::to_string(child) + "\r\n");
  EXPECT_EQ(waitSession(), 255);
  EXPECT_FALSE(dispatcher.hasPending());
}

TEST_F(PublicSessionTest, EndOfTheDialogueReportsTheEnd) {
  storePublic("0");
  const std::string pid = std::to_string(startSession());
  EXPECT_EQ(dispatcher.nextReport(), "READY " + pid + "\r\n");
  PipeClient client(pipeNameOf(std::stoi(pid)));
  client.readReply();
  client.send("SESS " + pid + "\r\nEXIT\r\n");
  EXPECT_EQ(client.readToEnd(), kInputCommand);
  EXPECT_EQ(dispatcher.nextReport(), "TERMINATESESSION " + pid + "\r\n");
  EXPECT_EQ(waitSession(), 0);
}

// A public session is anybody's by its bare id: nobody may log it out for every visitor.
TEST_F(PublicSessionTest, ALogoutIsRefusedAndTheSessionGoesOn) {
  storePublic("0");
  const std::string pid = std::to_string(startSession());
  EXPECT_EQ(dispatcher.nextReport(), "READY " + pid + "\r\n");
  {
    PipeClient client(pipeNameOf(std::stoi(pid)));
    client.readReply();
    client.send("SESS " + pid + "\r\n");
    EXPECT_EQ(client.readReply(), kInputCommand);
    client.send("LGOT /bye.html\r\n");
    EXPECT_EQ(client.readReply(), kCannotUse);
    EXPECT_NE(client.readToEnd().find("3002 : Syntax error."), std::string::npos);
  }
  EXPECT_EQ(dispatcher.nextReport(), "READY " + pid + "\r\n");
  PipeClient client(pipeNameOf(std::stoi(pid)));
  client.readReply();
  client.send("SESS " + pid + "\r\nEXIT\r\n");
  client.readToEnd();
  EXPECT_EQ(dispatcher.nextReport(), "TERMINATESESSION " + pid + "\r\n");
  EXPECT_EQ(waitSession(), 0);
}

// The pool that hands a session out is its dispatcher's: once the dispatcher has gone (killed, so that it
// could not end its children), its public sessions end by themselves and take their pipes along.
TEST_F(PublicSessionTest, EndsWhenItsDispatcherHasEnded) {
  storePublic("0");
  int ids[2];
  ASSERT_EQ(pipe(ids), 0);
  pid_t middle = fork();
  if (middle == 0) {
    // The session's parent, standing for its dispatcher.
    pid_t session = fork();
    if (session == 0) runSession();
    (void)!write(ids[1], &session, sizeof session);
    for (;;) pause();
  }
  pid_t session = 0;
  ASSERT_EQ(read(ids[0], &session, sizeof session), static_cast<ssize_t>(sizeof session));
  close(ids[0]);
  close(ids[1]);
  const std::string pid = std::to_string(session);
  EXPECT_EQ(dispatcher.nextReport(), "READY " + pid + "\r\n");
  kill(middle, SIGKILL);
  waitpid(middle, nullptr, 0);
  EXPECT_EQ(dispatcher.nextReport(), "TERMINATESESSION " + pid + "\r\n");
  EXPECT_TRUE(waitUntil([&] { return !isRunning(session); }));
  EXPECT_THROW(PipeClient client(pipeNameOf(session)), CannotGetNamedPipeInstanceException);
  if (isRunning(session)) kill(session, SIGKILL);
}

// A public-kind session that no visitor uses (one outside the pool, started by a login that names the public
// environment) gives its place up after "publicidletimeout" minutes, as a session at its reload count does.
TEST_F(PublicSessionTest, GivesUpAfterItsIdleLimit) {
  storePublic("0", "1");
  const std::string pid = std::to_string(startSession());
  EXPECT_EQ(dispatcher.nextReport(), "READY " + pid + "\r\n");
  std::optional<std::string> report;
  for (int wait = 0; wait < 5 && !report; ++wait) report = dispatcher.nextReport();
  EXPECT_EQ(report, "BUSYTIMEOUT " + pid + "\r\n");
  EXPECT_EQ(waitSession(), 255);
  EXPECT_THROW(PipeClient client(pipeNameOf(std::stoi(pid))), CannotGetNamedPipeInstanceException);
}

TEST_F(PublicSessionTest, UnreachableDispatcherEndsTheSessionAtItsFirstWait) {
  storePublic("0");
  installation.setReportPort(unusedPort());
  startSession();
  EXPECT_EQ(waitSession(), 0);
}

}  // namespace
