// Writing, touching and reading the records of sessions.
#include "lib/SessionRecord.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "lib/Process.h"
#include "lib/SessionFiles.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/platform/FileDescriptor.h"

namespace {

constexpr const char* kPublicKind = "public";

}  // namespace

std::string SessionRecord::folder() { return std::string(System::location()->text()) + "run/session/"; }

std::string SessionRecord::pathOf(int pid) { return folder() + std::to_string(pid); }

// fd_ stays -1 until the whole record is written, so each early return leaves an object whose
// touch() and destructor do nothing.
SessionRecord::SessionRecord(int pid, const char* user, bool publicKind)
    : path_(pathOf(pid)), touchedSecond_(std::time(nullptr)) {
  std::error_code ignored;
  std::filesystem::create_directories(folder(), ignored);
  // create_directories leaves the mode to the umask; this narrows the folder to its owner, also
  // when it already existed.
  chmod(folder().c_str(), S_IRWXU);
  // O_TRUNC overwrites what an earlier process with the same id left, and O_NOFOLLOW refuses a
  // symbolic link in the record's place.
  FileDescriptor file(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return;
  std::string line = std::string(user != nullptr ? user : "") + "\n";
  if (publicKind) line += std::string(kPublicKind) + "\n";
  if (!writeFully(file.get(), line.data(), line.size())) {
    unlink(path_.c_str());
    return;
  }
  // The descriptor stays open for touch(), which sets the time through it.
  fd_ = file.release();
}

SessionRecord::~SessionRecord() {
  if (fd_ < 0) return;
  unlink(path_.c_str());
  FileDescriptor closed(fd_);
}

void SessionRecord::touch() {
  if (fd_ < 0) return;
  // The same clock as read()'s, whose idle time counts from the record's second.
  const std::time_t now = std::time(nullptr);
  if (now == touchedSecond_) return;
  touchedSecond_ = now;
  futimens(fd_, nullptr);
}

std::optional<SessionRecord::Entry> SessionRecord::read(int pid) {
  const std::string path = pathOf(pid);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  std::ifstream in(path);
  std::string user;
  // An empty file, as between the constructor's open and its write, counts as no record.
  if (!in || !std::getline(in, user)) return std::nullopt;
  for (char& c : user) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 names; as a signed char they would be
    // negative and turn into "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  std::string kind;
  std::getline(in, kind);
  long idle = static_cast<long>(std::time(nullptr) - status.st_mtim.tv_sec);
  // A clock set back must not give a negative idle time: a record of second 1000 read at 1090
  // gives 90, at 995 it gives 0 instead of -5.
  return Entry{pid, user, kind == kPublicKind, idle < 0 ? 0 : idle};
}

std::vector<SessionRecord::Entry> SessionRecord::ofRunningSessions() {
  std::vector<Entry> records;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(folder(), error)) {
    std::optional<int> pid = SessionFiles::processIdNamed(file.path().filename().string());
    if (!pid || !Process::isRunning(*pid)) continue;
    // A session may end after the check above, and its record with it; read() then gives nothing.
    if (std::optional<Entry> record = read(*pid)) records.push_back(*record);
  }
  std::sort(records.begin(), records.end(), [](const Entry& a, const Entry& b) { return a.pid < b.pid; });
  return records;
}
