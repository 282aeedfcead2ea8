// A doubly linked list of pointers that it never owns, with one cursor shared by all its users. Every
// operation holds the list's lock for its own duration; a walk (first, current, next) is several operations.
#ifndef MORVANE_LIB_LIST_H_
#define MORVANE_LIB_LIST_H_

#include <memory>

#include "lib/Lockable.h"
#include "lib/Object.h"

template <typename T>
class List : public Object {
 public:
  List() { sentinel_.previous = sentinel_.next = &sentinel_; }
  List(const List&) = delete;
  List& operator=(const List&) = delete;
  ~List() override { clear(); }

  T* append(T* element) {
    Lockable::Guard guard(lock_);
    Node* node = new Node{sentinel_.previous, &sentinel_, element};
    sentinel_.previous->next = node;
    sentinel_.previous = node;
    ++count_;
    return element;
  }

  bool first() {
    Lockable::Guard guard(lock_);
    cursor_ = sentinel_.next;
    beforeFirst_ = false;
    return cursor_ != &sentinel_;
  }

  bool last() {
    Lockable::Guard guard(lock_);
    cursor_ = sentinel_.previous;
    beforeFirst_ = false;
    return cursor_ != &sentinel_;
  }

  // Moves on one element; false, and the cursor stays, when it is unset or past the end.
  bool next() {
    Lockable::Guard guard(lock_);
    if (cursor_ == nullptr) return false;
    if (cursor_ == &sentinel_ && !beforeFirst_) return false;
    beforeFirst_ = false;
    cursor_ = cursor_->next;
    return cursor_ != &sentinel_;
  }

  bool previous() {
    Lockable::Guard guard(lock_);
    if (cursor_ == nullptr || cursor_ == &sentinel_) return false;
    cursor_ = cursor_->previous;
    return cursor_ != &sentinel_;
  }

  T* current() {
    Lockable::Guard guard(lock_);
    return (cursor_ == nullptr || cursor_ == &sentinel_) ? nullptr : cursor_->element;
  }

  T* find(T* element) {
    Lockable::Guard guard(lock_);
    cursor_ = nodeOf(element);
    beforeFirst_ = false;
    return cursor_ == nullptr ? nullptr : element;
  }

  // When the cursor stood on the removed node it steps back, so that next() goes on with the element after
  // it; removing the first element leaves the cursor before the start rather than past the end for that
  // reason.
  T* remove(T* element) {
    Lockable::Guard guard(lock_);
    Node* node = nodeOf(element);
    if (node == nullptr) return nullptr;
    if (cursor_ == node) {
      cursor_ = node->previous;
      beforeFirst_ = (cursor_ == &sentinel_);
    }
    node->previous->next = node->next;
    node->next->previous = node->previous;
    delete node;
    --count_;
    return element;
  }

  void clear() {
    Lockable::Guard guard(lock_);
    Node* node = sentinel_.next;
    while (node != &sentinel_) {
      Node* following = node->next;
      delete node;
      node = following;
    }
    sentinel_.previous = sentinel_.next = &sentinel_;
    cursor_ = nullptr;
    beforeFirst_ = false;
    count_ = 0;
  }

  int count() {
    Lockable::Guard guard(lock_);
    return count_;
  }

  std::unique_ptr<List> copy() {
    Lockable::Guard guard(lock_);
    auto result = std::make_unique<List>();
    for (Node* node = sentinel_.next; node != &sentinel_; node = node->next) result->append(node->element);
    return result;
  }

 private:
  struct Node {
    Node* previous;
    Node* next;
    T* element;
  };

  Node* nodeOf(T* element) {
    for (Node* node = sentinel_.next; node != &sentinel_; node = node->next) {
      if (node->element == element) return node;
    }
    return nullptr;
  }

  Node sentinel_{nullptr, nullptr, nullptr};
  Node* cursor_ = nullptr;  // null: unset; &sentinel_: past the end, or before the start when beforeFirst_
  bool beforeFirst_ = false;
  int count_ = 0;
  Lockable lock_;
};

#endif  // MORVANE_LIB_LIST_H_
