// morvaned: the dispatcher. Started from the folder "sbin" of the installation (by the service wrapper, or by
// hand); it runs until its termination event "Morvane_" + its process id is set or SIGTERM or SIGINT arrives,
// and then ends every connection server it started and exits with 0. A failure ends it with 1.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dispatcher/Dispatcher.h"
#include "lib/Boundary.h"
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
}

// Ends the dispatcher after a failure: line on standard error, followed by a line that names what to fix
// when the failure says it (the port taken, the program that would not run). The event log receives both as
// one error event, also when standard error is still open: a dispatcher started by the service manager has
// nobody reading it.
int fail(const String& line, const Exception& failure) {
  std::fprintf(stderr, "%s\n", line.text());
  String event(line);
  if (failure.message() != nullptr) {
    std::fprintf(stderr, "morvaned: %s\n", failure.message());
    event.append(": ").append(failure.message());
  }
  System::reportError(event.text());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("morvaned", kUsage).answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  System::setProgramPath(argv[0]);
  if (std::getenv("LANG") == nullptr) setenv("LANG", "C", 1);
  Process::nameAsDispatcher();

  // Opened at once, so that a start that fails before the listeners are open still reaches it.
  System::openEventLog(String("Morvane"));
  std::fputs("Start Morvane server\n", stdout);
  std::fflush(stdout);

  try {
    Dispatcher dispatcher;
    // Only now is there something to announce: the listeners are open.
    reportEvent(System::getMessage(3).get());
    closeStandardError();
    Process::onTermination(new Handler(Dispatcher::onStop, static_cast<void*>(&dispatcher)));
    dispatcher.run();
  } catch (const AddressInUseException& e) {
    return fail(String("Address already in use"), e);
  } catch (const Exception& e) {
    String line("Catch exception '");
    line.append(e.name()).append("'");
    return fail(line, e);
  } catch (...) {
    const std::string line = boundary::unexpectedLine("the dispatcher", "it ends.");
    std::fprintf(stderr, "morvaned: %s\n", line.c_str());
    boundary::report(line.c_str());
    return 1;
  }
  return 1;
}
