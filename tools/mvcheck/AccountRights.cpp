// The rights of an account by owner, group and mode, and the way to a file it writes.
#include "tools/mvcheck/AccountRights.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool inGroup(const Account& account, gid_t group) {
  if (account.gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups(count);
  // When the account has more than 64 groups, the call fails but leaves the needed number in
  // count, so the second call gets a list of that size.
  if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &count) < 0) {
    groups.resize(count);
    getgrouplist(account.name.c_str(), account.gid, groups.data(), &count);
  }
  // Cuts the list to the entries filled in; the zeros left over would otherwise make every account
  // look like a member of group 0.
  groups.resize(count);
  for (gid_t each : groups) {
    if (each == group) return true;
  }
  return false;
}

}  // namespace

std::optional<Account> Account::named(const std::string& name) {
  const passwd* entry = getpwnam(name.c_str());
  if (entry == nullptr) return std::nullopt;
  return Account{entry->pw_name, entry->pw_uid, entry->pw_gid};
}

bool allows(const struct stat& file, const Account& account, int wanted) {
  if (account.uid == 0) return true;
  int granted;
  // Only the first class that fits counts, even if a later one grants more. With mode 0640, a
  // group member gets (0640 >> 3) & 7 = 4, so asking for kMayWrite gives 4 & 2 = 0 and is refused.
  if (file.st_uid == account.uid) {
    granted = (file.st_mode >> 6) & 7;
  } else if (inGroup(account, file.st_gid)) {
    granted = (file.st_mode >> 3) & 7;
  } else {
    granted = file.st_mode & 7;
  }
  return (granted & wanted) == wanted;
}

std::string whyCannotWrite(const std::string& path, const Account& account) {
  const std::string name = "the account \"" + account.name + "\"";
  const fs::path target = fs::path(path).lexically_normal();
  fs::path folder = target.root_path();
  // Each folder is examined before the next part is appended: for /a/b/f the loop checks / and /a,
  // and /a/b is left to the checks below.
  for (const fs::path& part : target.parent_path().relative_path()) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) return "the folder " + folder.string() + " does not exist";
    if (!allows(info, account, kMaySearch)) return name + " may not enter the folder " + folder.string();
    folder /= part;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return "the folder " + folder.string() + " does not exist";
  if (!allows(info, account, kMaySearch)) return name + " may not enter the folder " + folder.string();
  // An existing file is judged by its own mode; write permission on the folder matters only for
  // creating one.
  if (stat(target.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return "it is a folder";
    if (!allows(info, account, kMayWrite)) return name + " may not write it";
    return "";
  }
  if (!allows(info, account, kMayWrite)) return name + " may not create it in " + folder.string();
  return "";
}
