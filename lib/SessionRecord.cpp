// Writing, touching and reading the records of private sessions.
#include "lib/SessionRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "lib/String.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/System.h"

namespace {

// Keeps one file per process id: the constructor writes the user's name and a newline and holds
// the descriptor open, touch() moves the modification time through that descriptor, and the
// destructor unlinks the path. read() needs no SessionRecord object, so another process can call
// it: the first line gives the user, the modification time the idle seconds.
std::string recordFolder() { return std::string(System::location()->text()) + "run/session/"; }

}  // namespace

std::string SessionRecord::pathOf(int pid) { return recordFolder() + std::to_string(pid); }

SessionRecord::SessionRecord(int pid, const char* user) : path_(pathOf(pid)) {
  std::error_code ignored;
  std::filesystem::create_directories(recordFolder(), ignored);
  chmod(recordFolder().c_str(), S_IRWXU);
  // O_TRUNC empties a record left behind under a reused process id; O_NOFOLLOW makes the open fail
  // when the path is a symbolic link.
  FileDescriptor file(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return;
  std::string line = std::string(user != nullptr ? user : "") + "\n";
  if (!writeFully(file.get(), line.data(), line.size())) {
    unlink(path_.c_str());
    return;
  }
  fd_ = file.release();
}

SessionRecord::~SessionRecord() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  FileDescriptor closed(fd_);
}

void SessionRecord::touch() {
  if (fd_ >= 0) futimens(fd_, nullptr);
}

std::optional<SessionRecord::Entry> SessionRecord::read(int pid) {
  const std::string path = pathOf(pid);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  std::ifstream in(path);
  std::string user;
  // An empty file counts as no record, while the bare newline stored for a null user gives an
  // entry with an empty name.
  if (!in || !std::getline(in, user)) return std::nullopt;
  for (char& c : user) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  // With a modification time of 1000, a clock at 1060 gives 60; a clock set back to 990 gives -10,
  // returned as 0.
  long idle = static_cast<long>(std::time(nullptr) - status.st_mtim.tv_sec);
  return Entry{user, idle < 0 ? 0 : idle};
}
