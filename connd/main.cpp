// mvconnd: the connection server of one database session. The dispatcher starts it with the front end's
// connection as its standard input and output; it takes no arguments beyond its own path.
#include <unistd.h>

#include <memory>

#include "connd/Context.h"
#include "lib/Boundary.h"
#include "lib/Config.h"
#include "lib/Process.h"
#include "lib/ProgramOptions.h"
#include "lib/SessionFiles.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

constexpr char kUsage[] =
    "Usage: mvconnd [--help | --version]\n"
    "The Morvane connection server of one database session. The dispatcher morvaned starts it for each\n"
    "login with the front end's connection as standard input and output; it is not run by hand.\n";

// While it lives, failures that reach a thread's or the process's entry go to the session's error log (once
// its environment names one), where the session's administrator looks.
class ReportToSession {
 public:
  explicit ReportToSession(Context* session) {
    boundary::setReport([session](const char* line) { session->errorLogLine(line); });
  }
  ~ReportToSession() { boundary::setReport(nullptr); }
  ReportToSession(const ReportToSession&) = delete;
  ReportToSession& operator=(const ReportToSession&) = delete;
};

int runSession(const char* program) {
  System::setProgramPath(program);
  std::unique_ptr<String> location = System::location();
  // A stop by the dispatcher leaves nothing of the session behind, wherever it finds it.
  SessionFiles::removeOnTermination(static_cast<int>(getpid()));

  auto context = std::make_unique<Context>();
  auto process = std::make_unique<Process>();
  context->setProcess(process.get());
  // Until the session is known to be a private one, it is the pool's, which must not outlive its dispatcher.
  process->endWithDispatcher();
  ReportToSession reports(context.get());
  context->config()->setLocation(*location);
  context->config()->loadServerDefaults();
  context->run();

  const int status = context->exitStatus();
  // The timer goes first: its handler works on the context.
  context->setProcess(nullptr);
  process.reset();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("mvconnd", kUsage).answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  int status = 1;
  boundary::guard("the connection server", "the session ends.",
                  [&status, argv] { status = runSession(argv[0]); });
  return status;
}
