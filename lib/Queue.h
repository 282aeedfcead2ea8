// A first-in first-out queue of pointers, safe to use from several threads at once. It never deletes what it
// holds.
#ifndef MORVANE_LIB_QUEUE_H_
#define MORVANE_LIB_QUEUE_H_

#include "lib/Lockable.h"
#include "lib/Object.h"

class Queue : public Object {
 public:
  Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  ~Queue() override;

  // Appends element and returns it.
  void* put(void* element);
  // Removes and returns the oldest element, or null when the queue is empty.
  void* get();
  int count();

 private:
  struct Node {
    Node* next;
    void* element;
  };

  Node head_{nullptr, nullptr};  // sentinel; head_.next is the oldest element
  Node* tail_;
  int count_ = 0;
  Lockable lock_;
};

#endif  // MORVANE_LIB_QUEUE_H_
