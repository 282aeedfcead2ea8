// Listeners and their processes, found in /proc.
#include "tools/mvcheck/PortHolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kListenState = "0A";

// The inodes of the sockets listening on port in one of /proc/net's tables: lines of "sl local rem st ...",
// local as HEXADDRESS:HEXPORT, the inode in the tenth column.
void listeningInodes(const char* table, int port, std::vector<std::string>& inodes) {
  std::ifstream file(table);
  std::string line;
  std::getline(file, line);  // the heading
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos || state != kListenState) continue;
    if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.push_back(inode);
  }
}

std::string linkOf(const fs::path& path) {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

std::vector<std::string> argumentsOf(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::vector<std::string> arguments;
  std::string argument;
  while (std::getline(file, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

}  // namespace

std::optional<pid_t> listenerOf(int port) {
  std::vector<std::string> inodes;
  listeningInodes("/proc/net/tcp", port, inodes);
  listeningInodes("/proc/net/tcp6", port, inodes);
  if (inodes.empty()) return std::nullopt;
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", unreadable)) {
      const std::string target = linkOf(fd.path());
      for (const std::string& inode : inodes) {
        if (target == "socket:[" + inode + "]") return static_cast<pid_t>(std::stol(name));
      }
    }
  }
  return std::nullopt;
}

std::string programOf(pid_t pid) { return linkOf("/proc/" + std::to_string(pid) + "/exe"); }

bool isDispatcherOf(pid_t pid, const std::string& location) {
  const std::vector<std::string> arguments = argumentsOf(pid);
  if (arguments.empty()) return false;
  fs::path started(arguments[0]);
  if (started.is_relative()) started = fs::path(linkOf("/proc/" + std::to_string(pid) + "/cwd")) / started;
  std::error_code error;
  const fs::path expected = fs::path(location) / "sbin" / "morvaned";
  // Both the name it was started under and the file it runs, since the file may be a link into a build.
  return started.filename() == "morvaned" &&
         fs::equivalent(started.parent_path(), expected.parent_path(), error) &&
         fs::equivalent(programOf(pid), expected, error);
}
