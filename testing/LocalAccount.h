// A second local account for tests that play a local attacker: made with useradd under a name that starts
// with the caller's prefix and carries the test's process id, removed with userdel when the object goes, also
// when the test fails. An account that a test which was killed left behind (its process id no longer runs) is
// removed by the next one with the same prefix. Needs root; available() tells.
#ifndef MORVANE_TESTING_LOCALACCOUNT_H_
#define MORVANE_TESTING_LOCALACCOUNT_H_

#include <sys/types.h>

#include <string>

class LocalAccount {
 public:
  // prefix: letters, digits and "-", short enough that the name stays within 32 bytes.
  explicit LocalAccount(const std::string& prefix);
  ~LocalAccount();
  LocalAccount(const LocalAccount&) = delete;
  LocalAccount& operator=(const LocalAccount&) = delete;

  // Empty when the account exists; otherwise why it could not be made.
  const std::string& failure() const { return failure_; }
  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Makes the calling process this account, with no supplementary groups; for a test's child process. False
  // when it could not.
  bool become() const;

 private:
  std::string name_;
  std::string failure_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool made_ = false;
};

#endif  // MORVANE_TESTING_LOCALACCOUNT_H_
