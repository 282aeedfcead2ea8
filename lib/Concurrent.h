// What processes and threads have in common: something that runs on its own, can be started, stopped, given a
// timer, identified and enrolled in its kind's registry.
#ifndef MORVANE_LIB_CONCURRENT_H_
#define MORVANE_LIB_CONCURRENT_H_

#include "lib/Object.h"

class Handler;

class Concurrent : public Object {
 public:
  // owns = 1: the object deletes what it runs when it is deleted itself.
  explicit Concurrent(int owns = 0) : owns_(owns) {}
  Concurrent(const Concurrent&) = delete;
  Concurrent& operator=(const Concurrent&) = delete;

  virtual void start() = 0;
  virtual void stop() = 0;
  // Takes handler (when not null) in place of the stored one, and arms a timer of seconds (below 1: none).
  virtual void setTimer(int seconds, Handler* handler) = 0;
  virtual int id() = 0;
  virtual void enroll() = 0;

 protected:
  int owns() const { return owns_; }

 private:
  int owns_;
};

#endif  // MORVANE_LIB_CONCURRENT_H_
