// Queues: order, emptiness and use from several threads at once.
#include "lib/Queue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(Queue, GivesTheOldestFirstAndNullWhenEmpty) {
  Queue queue;
  int a = 1, b = 2, c = 3;
  EXPECT_EQ(nullptr, queue.get());
  EXPECT_EQ(0, queue.count());
  EXPECT_EQ(&a, queue.put(&a));
  EXPECT_EQ(&b, queue.put(&b));
  EXPECT_EQ(2, queue.count());
  EXPECT_EQ(&a, queue.get());
  // Emptied and filled again: the tail must have followed.
  EXPECT_EQ(&b, queue.get());
  EXPECT_EQ(nullptr, queue.get());
  queue.put(&c);
  queue.put(&a);
  EXPECT_EQ(&c, queue.get());
  EXPECT_EQ(&a, queue.get());
  EXPECT_EQ(0, queue.count());
}

TEST(Queue, ElementsPutByManyThreadsAreEachTakenOnce) {
  constexpr int Threads = 8;
  constexpr int PerThread = 2000;
  static int elements[Threads][PerThread];
  Queue queue;
  std::vector<std::thread> producers;
  for (int t = 0; t < Threads; ++t) {
    producers.emplace_back([&queue, t] {
      for (int i = 0; i < PerThread; ++i) queue.put(&elements[t][i]);
    });
  }
  std::set<void*> taken;
  std::vector<int> lastSeen(Threads, -1);
  while (taken.size() < Threads * PerThread) {
    void* element = queue.get();
    if (element == nullptr) continue;
    EXPECT_TRUE(taken.insert(element).second);
    // Each producer's elements come out in the order it put them.
    int offset = static_cast<int>(static_cast<int*>(element) - &elements[0][0]);
    int t = offset / PerThread, i = offset % PerThread;
    EXPECT_LT(lastSeen[t], i);
    lastSeen[t] = i;
  }
  for (std::thread& producer : producers) producer.join();
  EXPECT_EQ(nullptr, queue.get());
  EXPECT_EQ(0, queue.count());
}

}  // namespace
