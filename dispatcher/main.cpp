// morvaned: the dispatcher. Started from the folder "sbin" of the installation (by the service wrapper, or by
// hand); it runs until its termination event "Morvane_" + its process id is set or SIGTERM or SIGINT arrives,
// and then ends every connection server it started and exits with 0. A failure ends it with 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "dispatcher/Dispatcher.h"
#include "lib/Exception.h"
#include "lib/Handler.h"
#include "lib/LogInfo.h"
#include "lib/Process.h"
#include "lib/ProgramOptions.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

constexpr char kUsage[] =
    "Usage: morvaned [--help | --version]\n"
    "Runs the Morvane dispatcher: listens on the services \"morvane\" (9999) and \"morvanep\" (8876),\n"
    "starts a connection server mvconnd for each login and keeps the pool of public sessions. Run it from\n"
    "the folder sbin of the installation, or through the service morvane. SIGTERM or SIGINT stops it.\n";

bool standardErrorClosed = false;

void reportEvent(const String* text) {
  LogInfo events(String("Morvane"));
  events.setAccessLevel(1);
  events.log(LogInfo::AccessLog, text, 1);
}

// Standard error goes away once the dispatcher runs, but descriptor 2 stays taken by /dev/null, so that no
// file or socket opened later can land on it and receive what is meant for standard error.
void closeStandardError() {
  std::fflush(stderr);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0 && null != STDERR_FILENO) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  standardErrorClosed = true;
}

// Ends the dispatcher after a failure with line and a line end on standard error. What standard error no
// longer shows goes to the event log as an error event, so that the administrator learns why it stopped.
int fail(const String& line) {
  std::fprintf(stderr, "%s\n", line.text());
  if (standardErrorClosed) System::reportError(line.text());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("morvaned", kUsage).answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  System::setProgramPath(argv[0]);
  if (std::getenv("LANG") == nullptr) setenv("LANG", "C", 1);

  reportEvent(System::getMessage(3).get());
  std::fputs("Start Morvane server\n", stdout);
  std::fflush(stdout);

  try {
    Dispatcher dispatcher;
    closeStandardError();
    Process::onTermination(new Handler(Dispatcher::onStop, static_cast<void*>(nullptr)));
    dispatcher.run();
  } catch (const AddressInUseException&) {
    return fail(String("Address already in use"));
  } catch (const Exception& e) {
    String line("Catch exception '");
    line.append(e.name()).append("'");
    return fail(line);
  }
  return 1;
}
