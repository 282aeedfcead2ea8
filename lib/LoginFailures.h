// The memory of failed logins that every connection server of an installation shares, so that guessing
// passwords online slows down whichever connection server a guess reaches: one file (P/run/loginfailures)
// that each login reads, and each failure rewrites, under a lock of the file. It counts the recent failures
// of each client address and of each account, and says how long a login must wait before its password is
// checked: a delay that doubles with each failure past the free ones, up to a cap.
#ifndef MORVANE_LIB_LOGINFAILURES_H_
#define MORVANE_LIB_LOGINFAILURES_H_

#include <ctime>
#include <string>
#include <vector>

// The settings of the memory, in seconds where they are times.
struct LoginFailurePolicy {
  int freeFailures = 5;  // failures of a key before any delay
  int firstDelay = 1;    // the delay after the first failure past the free ones; doubled by each further one
  int maxDelay = 60;     // the longest delay
  int memory = 900;      // a key is forgotten this long after its last failure
};

class LoginFailures {
 public:
  // What a recorded failure began: the first delay of the address or of the account, reported once.
  struct Burst {
    bool ofAddress = false;
    bool ofAccount = false;
    explicit operator bool() const { return ofAddress || ofAccount; }
  };

  // The memory kept in the file at path (made, mode 0600, when missing).
  LoginFailures(std::string path, const LoginFailurePolicy& policy);

  // The seconds a login of account from address must still wait; 0 when its password may be checked now.
  // The address's own failures always count; the account's count only for an address that has failed
  // itself, so that failures from elsewhere never slow a login from an address that has not failed. A login
  // admitted while its address or account is being slowed starts that delay afresh, so that of logins sent at
  // once only one is checked. A memory that cannot be read slows nobody.
  int admit(const std::string& account, const std::string& address, std::time_t now);
  // Notes a failed login of account from address; forgets keys whose memory has passed, and the oldest ones
  // beyond the file's bound. A memory that cannot be written forgets the failure.
  Burst recordFailure(const std::string& account, const std::string& address, std::time_t now);

  // The delay that count failures of one key give (0 while they are free ones).
  static int delayAfter(int count, const LoginFailurePolicy& policy);

  // One remembered key: its kind ('A' an address, 'U' an account), the failures and the last one's time.
  struct Entry {
    char kind;
    std::string key;
    int count;
    std::time_t last;
  };

 private:
  // How long a login must wait, and the entries whose delay it is under (to start afresh once it is let in).
  struct Verdict {
    int wait = 0;
    std::vector<std::size_t> slowed;
  };
  Verdict judge(const std::vector<Entry>& entries, const std::string& account, const std::string& address,
                std::time_t now) const;

  std::string path_;
  LoginFailurePolicy policy_;
};

#endif  // MORVANE_LIB_LOGINFAILURES_H_
