// Writing, removing and checking the dispatcher's pid file.
#include "lib/PidFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "lib/Exception.h"
#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/RunFile.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

std::string name() { return std::string(protocol::kDispatcherProgram) + ".pid"; }

// The process id the file holds, or 0 when it holds none.
int pidIn(const std::string& path) {
  std::ifstream in(path);
  long pid = 0;
  if (!(in >> pid) || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<int>(pid);
}

}  // namespace

std::string PidFile::path() { return runfile::folder() + name(); }

void PidFile::write() { runfile::publish(name().c_str(), std::to_string(getpid()) + "\n"); }

bool PidFile::remove() {
  const std::string file = path();
  if (pidIn(file) != getpid()) return false;
  unlink(file.c_str());
  return true;
}

PidFile::Reading PidFile::read() {
  const std::string file = path();
  if (access(file.c_str(), F_OK) != 0 && errno == ENOENT) return {Missing, 0, ""};
  std::ifstream in(file);
  if (!in) return {Unreadable, 0, "cannot read " + file + ": " + std::strerror(errno)};
  const int pid = pidIn(file);
  if (pid == 0) return {Unreadable, 0, file + " holds no process id"};
  if (!Process::isRunning(pid)) return {Ended, pid, ""};
  // The process's program file must be the dispatcher of this installation; a process id that was given
  // to another program since names no dispatcher.
  struct stat program {};
  struct stat dispatcher {};
  const std::string running = "/proc/" + std::to_string(pid) + "/exe";
  const std::string installed =
      std::string(System::location()->text()) + "sbin/" + protocol::kDispatcherProgram;
  if (stat(running.c_str(), &program) != 0) {
    if (errno == ENOENT) return {Ended, pid, ""};
    return {Unreadable, pid,
            "cannot tell which program process " + std::to_string(pid) + " runs: " + std::strerror(errno)};
  }
  if (stat(installed.c_str(), &dispatcher) != 0 || program.st_dev != dispatcher.st_dev ||
      program.st_ino != dispatcher.st_ino)
    return {OtherProgram, pid, ""};
  return {Running, pid, ""};
}
