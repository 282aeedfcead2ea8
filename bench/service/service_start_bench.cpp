// The dispatcher started by morvanesvc under a notification socket against the dispatcher started directly
// (the baseline), run after run in turn: the time from the start until a login is greeted, and the resident
// memory of the wrapper beside the dispatcher's own. Reports medians and their ratios.
//   service_start_bench [RUNS]      (20 unless given)
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/TestConnection.h"
#include "testing/TestPatience.h"
#include "tools/morvanesvc/tests/ServiceTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from start until a login on port is greeted by its connection server.
double untilGreeted(Clock::time_point start, int port) {
  for (;;) {
    int fd = connectToLoopback(port);
    if (fd >= 0) {
      TimedReader reader(fd);
      const bool greeted = reader.readUntil("\r\n").rfind("220", 0) == 0;
      close(fd);
      if (greeted) return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

long residentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The dispatcher alone, stopped through its termination event once it greets.
double directStart(const DispatcherInstallation& installation, double* dispatcherKilobytes) {
  const std::string program = installation.location() + "sbin/morvaned";
  const Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const double milliseconds = untilGreeted(start, installation.port());
  *dispatcherKilobytes = static_cast<double>(residentKilobytes(pid));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return milliseconds;
}

double serviceStart(const DispatcherInstallation& installation, double* wrapperKilobytes) {
  NotificationSocket manager(installation.path("notify"));
  const Clock::time_point start = Clock::now();
  WrapperProcess wrapper(installation, manager.path());
  const double milliseconds = untilGreeted(start, installation.port());
  *wrapperKilobytes = static_cast<double>(residentKilobytes(wrapper.pid()));
  kill(wrapper.pid(), SIGTERM);
  wrapper.wait();
  return milliseconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  std::vector<double> direct, service, dispatcherMemory, wrapperMemory;
  for (int run = 0; run < runs; ++run) {
    DispatcherInstallation installation;
    double kilobytes = 0;
    direct.push_back(directStart(installation, &kilobytes));
    dispatcherMemory.push_back(kilobytes);
    service.push_back(serviceStart(installation, &kilobytes));
    wrapperMemory.push_back(kilobytes);
  }
  std::printf("runs: %d\n", runs);
  std::printf(
      "start until the first login is greeted, median: direct %.2f ms, as a service %.2f ms, ratio %.2f\n",
      median(direct), median(service), median(service) / median(direct));
  std::printf("resident memory, median: dispatcher %.0f kB, wrapper %.0f kB, wrapper/dispatcher %.2f\n",
              median(dispatcherMemory), median(wrapperMemory),
              median(wrapperMemory) / median(dispatcherMemory));
  return 0;
}
