// One entry of the public-session pool: a connection server that the dispatcher logged in with the public
// environment, known by its process id once it has reported, and where it stands.
#ifndef MORVANE_DISPATCHER_PUBLICSESSION_H_
#define MORVANE_DISPATCHER_PUBLICSESSION_H_

#include <chrono>

#include "lib/Object.h"

class PublicSession : public Object {
 public:
  // The states; the numbers appear in the pool's log.
  static constexpr int Initializing = 0;  // a login has been started and has not reported yet
  static constexpr int Allocated = 1;     // handed to a waiting request, or being probed
  static constexpr int Available = 2;     // logged in and free
  static constexpr int Terminated = 3;    // its connection server has reported its end

  PublicSession() = default;

  // The process id of the session's connection server; 0 until the first report gives it one.
  int id() const { return id_; }
  void setId(int id) { id_ = id; }
  int state() const { return state_; }
  // Entering a state starts its clock.
  void setState(int state) {
    state_ = state;
    since_ = std::chrono::steady_clock::now();
  }
  // How long the entry has been in its state.
  std::chrono::steady_clock::duration timeInState() const {
    return std::chrono::steady_clock::now() - since_;
  }

 private:
  int id_ = 0;
  int state_ = Initializing;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

#endif  // MORVANE_DISPATCHER_PUBLICSESSION_H_
