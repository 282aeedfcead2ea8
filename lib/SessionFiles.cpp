// Naming, removing and sweeping the files of sessions.
#include "lib/SessionFiles.h"

#include <unistd.h>

#include <filesystem>

#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/SessionRecord.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/platform/NamedPipe.h"
#include "lib/platform/TerminationCleanup.h"

namespace {

// Removes the files of folder whose names are prefix and the id of a process that does not run.
void sweepFolder(const std::string& folder, const std::string& prefix) {
  // A folder that cannot be opened only sets error and gives an empty range, so the loop is
  // skipped.
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = file.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    std::optional<int> pid = SessionFiles::processIdNamed(name.substr(prefix.size()));
    // One leftover is enough: remove() takes every path of() lists for that process, so a stale
    // page copy takes the record and the socket with it.
    if (pid && !Process::isRunning(*pid)) SessionFiles::remove(*pid);
  }
}

}  // namespace

std::vector<std::string> SessionFiles::of(int pid) {
  std::vector<std::string> files{SessionRecord::pathOf(pid),
                                 System::tempFileName(protocol::kHomepageCopy, pid)->text()};
  const std::string pipe = std::string(protocol::kPipePrefix) + std::to_string(pid);
  std::string problem;
  // Without a socket path the list has two entries instead of three, and the text in problem is
  // dropped.
  if (std::optional<std::string> socket =
          NamedPipe::socketPath(pipe.c_str(), System::location()->text(), problem))
    files.push_back(*socket);
  return files;
}

void SessionFiles::remove(int pid) {
  // Failures are ignored, since of() also lists files that may not exist.
  for (const std::string& file : of(pid)) unlink(file.c_str());
}

void SessionFiles::removeOnTermination(int pid) { TerminationCleanup::removeOnTermination(of(pid)); }

void SessionFiles::sweep() {
  sweepFolder(SessionRecord::folder(), "");
  sweepFolder(System::tempDirectory()->text(), protocol::kHomepageCopy);
}

std::optional<int> SessionFiles::processIdNamed(const std::string& name) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so std::stoi below cannot throw;
  // a sign or a space is refused too.
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const int pid = std::stoi(name);
  // Digits alone still let "0" through.
  if (pid <= 0) return std::nullopt;
  return pid;
}
