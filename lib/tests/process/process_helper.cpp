// A small program that the process tests start as a child. What it does depends on the name it is started
// under (its last path component), since a child gets no arguments:
//   mvtest-echo        copies standard input to standard output until the end of input
//   mvtest-report      writes what it was given: argv[0], its descriptors, where standard error goes, its
//                      blocked signals, the handling of SIGTERM and SIGPIPE, and MORVANE_TEST_VALUE
//   mvtest-sleep       waits until it is killed; SIGTERM ends it after it has made the file
//                      MORVANE_TEST_MARKER + "." + its process id, when that variable is set
//   mvtest-stubborn    waits until it is killed, ignoring SIGTERM
//   mvtest-dispatcher  starts MORVANE_TEST_CHILDREN children "mvtest-sleep" from the installation's sbin (the
//                      last one "mvtest-stubborn" when MORVANE_TEST_STUBBORN is set), writes their ids and
//                      "ready", arms the termination event with a handler that writes "children=" and the
//                      count of enrolled processes to the file MORVANE_TEST_MARKER, then waits
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/Handler.h"
#include "lib/Process.h"
#include "lib/System.h"

namespace {

int echo() {
  char buffer[4096];
  for (;;) {
    ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) return 0;
    for (ssize_t done = 0; done < got;) {
      ssize_t written = write(STDOUT_FILENO, buffer + done, got - done);
      if (written <= 0) return 1;
      done += written;
    }
  }
}

std::string descriptors() {
  std::string list;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return "?";
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(directory)) continue;
    if (!list.empty()) list += ' ';
    list += entry->d_name;
  }
  closedir(directory);
  return list;
}

const char* handling(int signal) {
  struct sigaction action;
  sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_DFL ? "default" : "changed";
}

int report(const char* argv0) {
  char target[256] = "";
  ssize_t length = readlink("/proc/self/fd/2", target, sizeof target - 1);
  if (length >= 0) target[length] = '\0';
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  int blockedCount = 0;
  for (int signal = 1; signal < NSIG; ++signal) blockedCount += sigismember(&blocked, signal) == 1;
  const char* value = getenv("MORVANE_TEST_VALUE");
  // The descriptors are listed before anything is written, so that stdio has opened nothing extra.
  std::string fds = descriptors();
  std::printf("argv0=%s\nfds=%s\nstderr=%s\nblocked=%d\nsigterm=%s\nsigpipe=%s\nvalue=%s\n", argv0,
              fds.c_str(), target, blockedCount, handling(SIGTERM), handling(SIGPIPE),
              value != nullptr ? value : "");
  return 0;
}

int writeMarker(int, void* path) {
  FILE* marker = std::fopen(static_cast<const char*>(path), "w");
  if (marker == nullptr) return 1;
  List<Process>* enrolled = Process::processes();
  std::fprintf(marker, "children=%d\n", enrolled != nullptr ? enrolled->count() : 0);
  std::fclose(marker);
  return 0;
}

// The file mvtest-sleep makes when SIGTERM ends it; set before the handler is.
std::string termMarker;

void markAndEnd(int) {
  close(open(termMarker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  _exit(0);
}

int sleepUntilEnded() {
  if (const char* marker = getenv("MORVANE_TEST_MARKER")) {
    termMarker = std::string(marker) + "." + std::to_string(getpid());
    signal(SIGTERM, markAndEnd);
  }
  for (;;) pause();
}

int dispatcher() {
  const char* children = getenv("MORVANE_TEST_CHILDREN");
  const char* marker = getenv("MORVANE_TEST_MARKER");
  if (children == nullptr || marker == nullptr) return 2;
  const bool stubborn = getenv("MORVANE_TEST_STUBBORN") != nullptr;
  for (int n = atoi(children); n > 0; --n) {
    const char* program = stubborn && n == 1 ? "mvtest-stubborn" : "mvtest-sleep";
    Process* child = new Process(program, nullptr);  // stays until the process ends
    child->enroll();
    child->start();
    std::printf("%d\n", child->id());
  }
  Process::onTermination(new Handler(writeMarker, static_cast<void*>(const_cast<char*>(marker))));
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int, char** argv) {
  System::setProgramPath(argv[0]);
  const char* slash = strrchr(argv[0], '/');
  std::string mode = slash != nullptr ? slash + 1 : argv[0];
  if (mode == "mvtest-echo") return echo();
  if (mode == "mvtest-report") return report(argv[0]);
  if (mode == "mvtest-sleep") return sleepUntilEnded();
  if (mode == "mvtest-stubborn") {
    signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  }
  if (mode == "mvtest-dispatcher") return dispatcher();
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
