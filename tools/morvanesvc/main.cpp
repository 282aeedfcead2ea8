// morvanesvc: the service wrapper that runs the dispatcher as the systemd service "morvane" (a unit of type
// "notify"). systemd tells a service where to send its reports in NOTIFY_SOCKET; a wrapper started without
// it, from a shell or by a unit of another type, has no manager to report to, says so and ends with status 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "lib/ProgramOptions.h"
#include "lib/platform/servicemanager/ServiceNotifier.h"
#include "tools/morvanesvc/ServiceWrapper.h"

namespace {

constexpr char kUsage[] =
    "Usage: morvanesvc [--help | --version]\n"
    "The service wrapper of the systemd service \"morvane\": starts the dispatcher morvaned and reports its\n"
    "states to systemd. Start it with \"systemctl start morvane\", not by hand.\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("morvanesvc", kUsage).answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  if (!ServiceNotifier::startedByServiceManager()) {
    std::fputs(
        "morvanesvc: not started by the service manager (NOTIFY_SOCKET is not set); start the service with "
        "\"systemctl start morvane\", or run the dispatcher sbin/morvaned directly\n",
        stderr);
    return 0;
  }
  ServiceWrapper wrapper;
  const int status = wrapper.run();
  // The control handler and a stopper may still be running: end here, without unwinding under them.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
