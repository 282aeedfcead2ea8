// LOCATION, the installation's folders and the rights on them.
#include "tools/mvcheck/InstallationChecks.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "lib/EnvironmentPath.h"
#include "lib/PidFile.h"
#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "lib/platform/Registry.h"
#include "tools/mvcheck/AccountRights.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLocationSubject = "LOCATION";

// What the servers need below LOCATION, and what goes wrong without it.
struct Needed {
  // Relative to LOCATION; checkLocation appends it to a folder name that already ends in "/".
  const char* path;
  const char* without;
};
// Tried in this order for readability, so a file that exists but that mvcheck's account cannot
// read is also reported as one the folder "holds no".
constexpr Needed kNeeded[] = {
    {"sbin/morvaned", "the service cannot start the dispatcher"},
    {"sbin/mvconnd",
     "the dispatcher cannot start a connection server for any login (CannotCreateConcurrentException)"},
    {"lib/MVMessage.cat", "the servers' messages and error pages lose their texts"},
};

// Lets callers append a name directly: "/opt/m" becomes "/opt/m/", and "/opt/m/" stays as it is.
// An empty path becomes "/", so the result has a first character and front() may be called on it.
std::string withSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// Compares the folders themselves and not their spelling, so a symbolic link to a folder equals
// it. With the error_code form, a folder that cannot be examined gives false instead of an
// exception.
bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 gives
// "0644". At most four digits and the final zero are written, which fit in text.
std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The User= of the unit the installation gives systemd; empty without one.
std::string unitAccount(const std::string& location) {
  std::ifstream unit(location + "lib/systemd/morvane.service");
  std::string line;
  while (std::getline(unit, line)) {
    // Takes the first line that has "User=" in its first column: "User=morvane" gives "morvane".
    if (line.rfind("User=", 0) == 0) return line.substr(5);
  }
  return "";
}

void checkReadableByOthers(const std::string& path, const std::string& subject, const std::string& why,
                           Findings& findings) {
  struct stat info;
  // A path that stat cannot examine gives no finding. Just the others' read bit counts: mode 0640
  // passes, 0644 is reported.
  if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IROTH) == 0) return;
  findings.problem(subject, why + ", and every account may read " + path + " (mode " + octal(info.st_mode) +
                                "); take the others' rights away");
}

}  // namespace

std::string checkLocation(const char* programPath, Findings& findings) {
  const fs::path program(programPath);
  const std::string programFolder = program.has_parent_path() ? program.parent_path().string() : ".";
  const bool inSbin = fs::path(programFolder).filename() == "sbin";
  // "/opt/m/sbin/mvcheck" gives "/opt/m/". fs::absolute does not follow links, so a link in an
  // installation's sbin still leads to that installation and not to the folder of the link's
  // target.
  const std::string derived = withSlash(fs::absolute(programFolder).parent_path().string());

  std::unique_ptr<String> stored = RegistryKey(System::ServerProductKey).getValue("LOCATION");
  if (!stored) {
    findings.problem(kLocationSubject, std::string("the product key ") + System::ServerProductKey +
                                           " names no installation folder; the servers take the folder above "
                                           "their own instead");
    return derived;
  }
  const std::string location = withSlash(stored->text());
  const std::string subject = std::string(kLocationSubject) + " \"" + stored->text() + "\"";
  // The caller goes on with whatever is returned, so even a wrong LOCATION comes back with its
  // closing slash.
  if (location.front() != '/') {
    findings.problem(subject, "is no full path");
    return location;
  }
  if (!fs::is_directory(location)) {
    findings.problem(subject, "is no folder: the servers find none of their files");
    // Returning here keeps one wrong folder from also giving a finding for each file in kNeeded.
    return location;
  }
  for (const Needed& needed : kNeeded) {
    if (access((location + needed.path).c_str(), R_OK) != 0) {
      findings.problem(subject, std::string("holds no ") + needed.path + ": " + needed.without);
    }
  }
  // Started from elsewhere, such as a build folder or by a bare name, the program's place says
  // nothing about an installation, so the comparison is left out.
  if (inSbin && !sameFolder(location, derived)) {
    findings.problem(subject, "is not the installation this mvcheck belongs to (" + derived + ")");
  }
  return location;
}

std::string dispatcherAccount(const std::string& location, const std::string& account) {
  if (!account.empty()) return account;
  // A dispatcher that runs already shows the account it runs as, whoever started it.
  PidFile::Reading running = PidFile::read();
  struct stat process;
  // The owner of /proc/PID stands for the account of the process. If the process ends before stat,
  // or its uid has no name, the search goes on with the unit file.
  if (running.finding == PidFile::Running &&
      stat(("/proc/" + std::to_string(running.pid)).c_str(), &process) == 0) {
    if (const passwd* owner = getpwuid(process.st_uid)) return owner->pw_name;
  }
  std::string fromUnit = unitAccount(location);
  if (!fromUnit.empty()) return fromUnit;
  const passwd* own = getpwuid(geteuid());
  return own != nullptr ? own->pw_name : std::to_string(geteuid());
}

void checkFolders(const std::string& location, const Account& account, Findings& findings) {
  for (const char* folder : {"log", "TEMP", "run"}) {
    const std::string path = location + folder;
    const std::string subject = "folder " + path;
    struct stat info;
    // stat follows links, so a link to a folder counts as that folder. Making a file in it takes
    // both the write and the search right, hence the two flags below.
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      findings.problem(subject, "does not exist");
    } else if (!allows(info, account, kMayWrite | kMaySearch)) {
      findings.problem(subject,
                       "is not writable by the account \"" + account.name + "\" that the dispatcher runs as");
    }
  }
}

void checkPasswordRights(const std::vector<StoredEnvironment>& environments, Findings& findings) {
  std::unique_ptr<RegistryHandle> root;
  if (RegistryHandle::open(kEnvironmentsRoot, &root) == ERROR_SUCCESS) {
    checkReadableByOthers(root->directory(), "registry", "the environments' folder may hold passwords",
                          findings);
  }
  for (const StoredEnvironment& environment : environments) {
    // Judges what the environment itself stores, not a default from the server environment; that
    // one is checked as an entry of its own when it is in the list.
    if (!environment.valueAsRead("passwd")) continue;
    for (const std::string& file : environment.files) {
      checkReadableByOthers(file, environment.subject, "it holds a password", findings);
    }
  }
}
