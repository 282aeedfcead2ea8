// A task that a Thread runs.
#ifndef MORVANE_LIB_RUNNABLE_H_
#define MORVANE_LIB_RUNNABLE_H_

#include "lib/Object.h"

class Runnable : public Object {
 public:
  virtual void run() = 0;
};

#endif  // MORVANE_LIB_RUNNABLE_H_
