// One entry of the public-session pool: a connection server that the dispatcher logged in with the public
// environment, known by its process id once it has reported, and where it stands.
#ifndef MORVANE_DISPATCHER_PUBLICSESSION_H_
#define MORVANE_DISPATCHER_PUBLICSESSION_H_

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
  void setState(int state) { state_ = state; }

 private:
  int id_ = 0;
  int state_ = Initializing;
};

#endif  // MORVANE_DISPATCHER_PUBLICSESSION_H_
