// mvstatus: tells an administrator of this machine whether the dispatcher of this installation runs and how
// it stands: its ports, the private sessions with their users and idle times, the pool's sessions and queue,
// and the logins refused since it started; with --metrics, the dispatcher's metrics in the Prometheus text
// format instead. Exits 0 when the dispatcher runs, 3 when it does not (as
// "systemctl status" does), 1 on any other failure.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/PidFile.h"
#include "lib/ProgramOptions.h"
#include "lib/StatusChannel.h"
#include "lib/System.h"

namespace {

constexpr int kRunning = 0;
constexpr int kFailure = 1;
constexpr int kNotRunning = 3;

constexpr char kUsage[] =
    "Usage: mvstatus [--metrics | --help | --version]\n"
    "Shows whether the Morvane dispatcher of this installation runs, its ports, the private sessions with\n"
    "their users and idle times, the public sessions with their states, the requests waiting for one, and\n"
    "the logins refused since it started. Only root and the dispatcher's account may see it.\n"
    "  --metrics  the dispatcher's metrics in the Prometheus text format (version 0.0.4) instead\n"
    "Exit status: 0 running, 3 not running (also when a stale pid file is left), 1 any other failure.\n";

int notRunning(const std::string& why) {
  std::printf("morvaned is not running%s\n", why.c_str());
  return kNotRunning;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "mvstatus: %s\n", message.c_str());
  return kFailure;
}

int run(const char* request) {
  const PidFile::Reading pidFile = PidFile::read();
  const std::string file = PidFile::path();
  const std::string pid = std::to_string(pidFile.pid);
  switch (pidFile.finding) {
    case PidFile::Missing:
      return notRunning("");
    case PidFile::Ended:
      return notRunning(" (stale pid file " + file + ": process " + pid + " has ended)");
    case PidFile::OtherProgram:
      return notRunning(" (stale pid file " + file + ": process " + pid +
                        " is not this installation's dispatcher)");
    case PidFile::Unreadable:
    case PidFile::Running:
      break;
  }
  statuschannel::Answer answer = statuschannel::ask(request);
  switch (answer.outcome) {
    case statuschannel::Answer::Report:
      std::fputs(answer.text.c_str(), stdout);
      return kRunning;
    case statuschannel::Answer::NotAllowed:
      return failure("only root or the dispatcher's account may see its status (" + answer.text + ")");
    case statuschannel::Answer::NoAnswer:
      if (pidFile.finding == PidFile::Running)
        return failure("the dispatcher (process " + pid + ") does not answer on " + answer.text);
      return failure(pidFile.problem);
    case statuschannel::Answer::Failed:
      break;
  }
  return failure("cannot ask the dispatcher: " + answer.text);
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("mvstatus", kUsage).accept("--metrics").answer(argc, argv);
      status != ProgramOptions::kGoOn)
    return status;
  const bool metrics = argc == 2 && std::strcmp(argv[1], "--metrics") == 0;
  if (argc != 1 && !metrics) {
    std::fputs(kUsage, stderr);
    return kFailure;
  }
  System::setProgramPath(argv[0]);
  int status = run(metrics ? statuschannel::kMetrics : statuschannel::kReport);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mvstatus: cannot write the output: %s\n", std::strerror(errno));
    return kFailure;
  }
  return status;
}
