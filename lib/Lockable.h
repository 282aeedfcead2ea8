// A lock that the thread holding it may take again: guards shared structures such as lists.
#ifndef MORVANE_LIB_LOCKABLE_H_
#define MORVANE_LIB_LOCKABLE_H_

#include <mutex>

#include "lib/Object.h"

class Lockable : public Object {
 public:
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

  // Scoped holding of a Lockable.
  class Guard {
   public:
    explicit Guard(Lockable& lockable) : lockable_(lockable) { lockable_.lock(); }
    ~Guard() { lockable_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    Lockable& lockable_;
  };

 private:
  std::recursive_mutex mutex_;
};

#endif  // MORVANE_LIB_LOCKABLE_H_
