// The shared cursor of List and its behaviour around removal.
#include "lib/List.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Walks with the list's own cursor, so whatever position the caller had is lost and the cursor
// ends past the last element. The list holds pointers; the values are copied out for comparison.
std::vector<int> walk(List<int>& list) {
  std::vector<int> seen;
  list.first();
  while (int* e = list.current()) {
    seen.push_back(*e);
    list.next();
  }
  return seen;
}

}  // namespace

TEST(ListTest, FreshListHasNoCurrent) {
  List<int> list;
  EXPECT_FALSE(list.next());
  EXPECT_EQ(list.current(), nullptr);
  EXPECT_FALSE(list.first());
  EXPECT_FALSE(list.last());
  EXPECT_EQ(list.count(), 0);
}

// Removing the current element must leave the cursor where next() still reaches the successor.
// With victim 2, the element 3 is removed and next() has to land on 4, neither skipping it nor
// ending the walk.
TEST(ListTest, RemovingUnderCursorVisitsEveryRemainingElementOnce) {
  int values[] = {1, 2, 3, 4, 5};
  // For each position, remove the element under the cursor during a walk.
  for (int victim = 0; victim < 5; ++victim) {
    List<int> list;
    for (int& v : values) list.append(&v);
    std::vector<int> seen;
    list.first();
    while (int* e = list.current()) {
      // Noted before the removal, so the victim itself is among the five values seen.
      seen.push_back(*e);
      if (e == &values[victim]) list.remove(e);
      list.next();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5})) << "victim " << victim;
    EXPECT_EQ(list.count(), 4);
    // Counts the nodes by following the chain, which would show a count() that no longer agrees
    // with it.
    EXPECT_EQ(walk(list).size(), 4u);
  }
}

TEST(ListTest, FindRemoveCopyAndBackwards) {
  int a = 1, b = 2, c = 3, stranger = 9;
  List<int> list;
  EXPECT_EQ(list.append(&a), &a);
  list.append(&b);
  list.append(&c);
  // find() moves the shared cursor as well as returning the element: a hit becomes current, and a
  // miss leaves no current element at all.
  EXPECT_EQ(list.find(&b), &b);
  EXPECT_EQ(list.current(), &b);
  EXPECT_EQ(list.find(&stranger), nullptr);
  EXPECT_EQ(list.current(), nullptr);
  EXPECT_EQ(list.remove(&stranger), nullptr);

  auto copy = list.copy();
  EXPECT_EQ(walk(*copy), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.remove(&a), &a);
  EXPECT_EQ(walk(list), (std::vector<int>{2, 3}));
  EXPECT_EQ(copy->count(), 3);  // the copy holds its own nodes

  ASSERT_TRUE(list.last());
  EXPECT_EQ(list.current(), &c);
  EXPECT_TRUE(list.previous());
  EXPECT_EQ(list.current(), &b);
  // The first element, a, was removed above, so b is now the head and nothing comes before it.
  EXPECT_FALSE(list.previous());
  list.last();
  EXPECT_FALSE(list.next());
  EXPECT_FALSE(list.next());  // stays past the end
  EXPECT_EQ(list.current(), nullptr);
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(c, 3);  // clearing never touches the elements
}

TEST(ListTest, ConcurrentAppendsAndRemovesKeepTheChainWhole) {
  List<int> list;
  std::vector<int> values(4000);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run. Each thread keeps
    // to its own quarter of values, thread 1 to 1000 through 1999, so no thread removes another's
    // elements.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) list.append(&values[t * 1000 + i]);
      for (int i = 0; i < 500; ++i) list.remove(&values[t * 1000 + i]);
    });
  }
  for (auto& thread : threads) thread.join();
  // Each of the 4 threads appends 1000 elements and removes 500 of them, which leaves 4 * 500 =
  // 2000.
  EXPECT_EQ(list.count(), 2000);
  EXPECT_EQ(walk(list).size(), 2000u);
}
