// Callbacks: one function and the data it works on.
#include "lib/Handler.h"

// The constructors fill one function pointer and at most one of data_ and object_, the rest
// keeping their zero defaults; invoke tells the kind of callback by which pointer is set.
Handler::Handler(Function2 function, int data) : function2_(function), data_(data) {}
Handler::Handler(Function3 function, int data) : function3_(function), data_(data) {}
Handler::Handler(Function4 function, int data) : function4_(function), data_(data) {}
Handler::Handler(Function2 function, void* object) : function2_(function), object_(object) {}
Handler::Handler(Function3 function, void* object) : function3_(function), object_(object) {}
Handler::Handler(Function4 function, void* object) : function4_(function), object_(object) {}
Handler::Handler(SelfFunction function) : selfFunction_(function) {}

int Handler::invoke() { return invoke(0, 0); }

int Handler::invoke(int a) { return invoke(a, 0); }

int Handler::invoke(int a, int b) {
  // invoke(7) reaches a Function4 as a = 7, b = 0, and a Function3 as a = 7.
  if (function4_ != nullptr) return function4_(data_, object_, a, b);
  if (function3_ != nullptr) return function3_(data_, object_, a);
  if (function2_ != nullptr) return function2_(data_, object_);
  // This kind gets neither a nor b, and finds data() 0 and object() null.
  if (selfFunction_ != nullptr) return selfFunction_(this);
  return 0;
}
