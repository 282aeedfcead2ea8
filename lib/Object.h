// The root of every library class: a virtual destructor, so that any object can be deleted through a base.
#ifndef MORVANE_LIB_OBJECT_H_
#define MORVANE_LIB_OBJECT_H_

class Object {
 public:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
  virtual ~Object() = default;
};

#endif  // MORVANE_LIB_OBJECT_H_
