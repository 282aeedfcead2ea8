// The request dialogue run on a context whose named pipe the test opens, as a front end: the session id and
// key, the kind of request, the variables of a get and of a logout, "EXIT" in each state, a pipe that fails,
// and a public session's reports to the dispatcher.
#include "connd/RequestDialogue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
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
       {"SESS " + std::to_string(getpid()), "SESS " + std::to_string(getpid()) + " x"}) {
    client.send(line + "\r\n");
    EXPECT_EQ(client.readReply(), kCannotUse) << line;
  }
  client.send("EXIT\r\n");
  EXPECT_EQ(client.readToEnd(), "");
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
      {{}, {"undefVar wit_username;", "end"}},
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

TEST_F(RequestDialogueTest, FailedWaitForARequestLogsTheErrorAndEndsTheSession) {
  const std::string errorLog = installation.location() + "log/error.log";
  context->logs()->setErrorLevel(1);
  context->logs()->setErrorLog(errorLog.c_str());
  context->setServerFifo(nullptr);
  auto run = start();
  EXPECT_EQ(run->finish(),
            (std::vector<std::string>{"WaitClientRequestStatus", "ProceedGMSGStatus", "ProceedEndStatus"}));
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

  void storePublic(const std::string& reloadafter) {
    TestInstallation::storeEnvironment(Config::PublicKind, "public",
                                       {{"dbname", "shop"},
                                        {"dbenvfile", "/etc/shop.env"},
                                        {"userid", "web"},
                                        {"passwd", "pw"},
                                        {"reloadafter", reloadafter}});
  }

  // Starts the session's dialogue at the wait for a request; returns its process id.
  pid_t startSession() {
    pid_t pid = fork();
    if (pid == 0) {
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
    child = pid;
    return pid;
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

TEST_F(PublicSessionTest, UnreachableDispatcherEndsTheSessionAtItsFirstWait) {
  storePublic("0");
  installation.setReportPort(unusedPort());
  startSession();
  EXPECT_EQ(waitSession(), 0);
}

}  // namespace
