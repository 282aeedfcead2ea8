// Making, using and removing a test's own local account.
#include "testing/LocalAccount.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/ProgramRun.h"

namespace {

// useradd and userdel refuse while another of them holds the lock of /etc/passwd; tests of other folders make
// accounts at the same time.
constexpr int kAttempts = 20;
constexpr std::chrono::milliseconds kRetryPause(250);

bool runAccountTool(const std::vector<std::string>& command, std::string* error) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    ProgramRun run;
    run.command = command;
    ProgramResult result = runProgram(run);
    if (result.status == 0) return true;
    *error = command[0] + " exited with " + std::to_string(result.status) + ": " + result.err;
    // 10 is useradd's and userdel's "cannot lock": anything else will not get better by waiting.
    if (result.status != 10 && result.err.find("lock") == std::string::npos) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
  return false;
}

// Removes the accounts of prefix whose test process has ended.
void removeLeftBehind(const std::string& prefix) {
  std::ifstream passwd("/etc/passwd");
  std::string line;
  std::vector<std::string> stale;
  while (std::getline(passwd, line)) {
    const std::string name = line.substr(0, line.find(':'));
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string pid = name.substr(prefix.size());
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (kill(std::stoi(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  std::string ignored;
  for (const std::string& name : stale) runAccountTool({"userdel", name}, &ignored);
}

}  // namespace

LocalAccount::LocalAccount(const std::string& prefix) : name_(prefix + std::to_string(getpid())) {
  if (geteuid() != 0) {
    failure_ = "making a local account needs root";
    return;
  }
  removeLeftBehind(prefix);
  if (getpwnam(name_.c_str()) == nullptr &&
      !runAccountTool(
          {"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", name_},
          &failure_))
    return;
  made_ = true;
  const passwd* entry = getpwnam(name_.c_str());
  if (entry == nullptr) {
    failure_ = "useradd made no account " + name_;
    return;
  }
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  failure_.clear();
}

LocalAccount::~LocalAccount() {
  if (!made_) return;
  std::string ignored;
  runAccountTool({"userdel", name_}, &ignored);
}

bool LocalAccount::become() const {
  return failure_.empty() && setgroups(0, nullptr) == 0 && setgid(gid_) == 0 && setuid(uid_) == 0;
}
