// How long tests wait for what should happen, and waiting for a condition within that time, so that a test
// whose peer falls silent fails instead of hanging.
#ifndef MORVANE_TESTING_TESTPATIENCE_H_
#define MORVANE_TESTING_TESTPATIENCE_H_

#include <chrono>
#include <functional>
#include <thread>

// How long a test waits for a peer before it takes the silence as a failure.
constexpr int kPeerPatienceMilliseconds = 20000;

// Polls condition until it holds; false when it still does not after patience.
inline bool waitUntil(
    const std::function<bool()>& condition,
    std::chrono::milliseconds patience = std::chrono::milliseconds(kPeerPatienceMilliseconds)) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

#endif  // MORVANE_TESTING_TESTPATIENCE_H_
