// A callback to be run later (a timer expiry, the termination of the process): one function together with the
// int or the pointer it works on.
#ifndef MORVANE_LIB_HANDLER_H_
#define MORVANE_LIB_HANDLER_H_

#include "lib/Object.h"

class Handler : public Object {
 public:
  using Function2 = int (*)(int data, void* object);
  using Function3 = int (*)(int data, void* object, int a);
  using Function4 = int (*)(int data, void* object, int a, int b);
  using SelfFunction = int (*)(Handler* self);

  Handler(Function2 function, int data);
  Handler(Function3 function, int data);
  Handler(Function4 function, int data);
  Handler(Function2 function, void* object);
  Handler(Function3 function, void* object);
  Handler(Function4 function, void* object);
  explicit Handler(SelfFunction function);

  // Calls the function with data, object and as many of a and b as it takes (the others are 0), and returns
  // its result; 0 when there is no function.
  int invoke();
  int invoke(int a);
  int invoke(int a, int b);

  int data() const { return data_; }
  void* object() const { return object_; }

 private:
  Function2 function2_ = nullptr;
  Function3 function3_ = nullptr;
  Function4 function4_ = nullptr;
  SelfFunction selfFunction_ = nullptr;
  int data_ = 0;
  void* object_ = nullptr;
};

#endif  // MORVANE_LIB_HANDLER_H_
