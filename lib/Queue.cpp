// A locked first-in first-out queue of pointers.
#include "lib/Queue.h"

// An empty queue has tail_ on the sentinel, so put() links the first node like any other; put(),
// get() and count() hold lock_ throughout.
Queue::Queue() : tail_(&head_) {}

Queue::~Queue() {
  // Runs without lock_, so no other thread may still be using the queue.
  Node* node = head_.next;
  while (node != nullptr) {
    Node* following = node->next;
    delete node;
    node = following;
  }
}

void* Queue::put(void* element) {
  Lockable::Guard guard(lock_);
  Node* node = new Node{nullptr, element};
  tail_->next = node;
  tail_ = node;
  ++count_;
  return element;
}

void* Queue::get() {
  Lockable::Guard guard(lock_);
  Node* oldest = head_.next;
  if (oldest == nullptr) return nullptr;
  head_.next = oldest->next;
  // Removing the last node moves tail_ back to the sentinel; otherwise the next put() would write
  // into the deleted node.
  if (tail_ == oldest) tail_ = &head_;
  --count_;
  void* element = oldest->element;
  delete oldest;
  return element;
}

int Queue::count() {
  Lockable::Guard guard(lock_);
  return count_;
}
