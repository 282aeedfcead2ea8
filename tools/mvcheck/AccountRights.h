// What an account may do with a file or a folder, told from the owner, the group and the mode as the kernel
// tells it, so that the check holds for the servers' account whichever account runs it.
#ifndef MORVANE_TOOLS_MVCHECK_ACCOUNTRIGHTS_H_
#define MORVANE_TOOLS_MVCHECK_ACCOUNTRIGHTS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

// An account as the checks need it, kept whole (the system's own entry is overwritten by the next lookup).
struct Account {
  std::string name;
  uid_t uid;
  gid_t gid;

  // The account of that name, or nothing when there is none.
  static std::optional<Account> named(const std::string& name);
};

// The rights asked for, as in a mode's bits for the others.
constexpr int kMayRead = 4;
constexpr int kMayWrite = 2;
constexpr int kMaySearch = 1;

// Whether account has every right of wanted on the file whose status is file.
bool allows(const struct stat& file, const Account& account, int wanted);

// Why account cannot open the file at path for writing, or create it where it does not exist; empty when it
// can. Every folder on the way must let the account through.
std::string whyCannotWrite(const std::string& path, const Account& account);

#endif  // MORVANE_TOOLS_MVCHECK_ACCOUNTRIGHTS_H_
