// One entry of the public-session pool: a connection server that the dispatcher logged in with the public
// environment, known by its process id once it has reported, and where it stands.
#ifndef MORVANE_DISPATCHER_PUBLICSESSION_H_
#define MORVANE_DISPATCHER_PUBLICSESSION_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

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
  // Entering a state starts its clock and ends the hand-out to a peer.
  void setState(int state) {
    state_ = state;
    since_ = std::chrono::steady_clock::now();
    holder_.reset();
  }
  // The peer an Allocated session was handed to and that has not used it yet (see
  // PublicSessionHandler::Peer); none for a session being probed, or in any other state.
  const std::optional<long>& holder() const { return holder_; }
  void setHolder(long peer) { holder_ = peer; }
  // How long the entry has been in its state.
  std::chrono::steady_clock::duration timeInState() const {
    return std::chrono::steady_clock::now() - since_;
  }

  // The "reloadafter" of the public environment when the session's login started (0: none, or not known):
  // the session gives up when it would wait for a request after that many.
  int reloadAfter() const { return reloadAfter_; }
  void setReloadAfter(int requests) { reloadAfter_ = requests; }
  // The "READY" reports of the session since it took its id; each stands for one wait of the session, which
  // counts its waits against reloadAfter.
  int reports() const { return reports_; }
  void setReports(int reports) { reports_ = reports; }

  // Whether the login of the session that is to take over from this one has not failed: set by the login's
  // thread. Null while no replacement has been started for the current session.
  using LoginOutcome = std::atomic<bool>;
  const std::shared_ptr<LoginOutcome>& replacementFailed() const { return replacementFailed_; }
  void setReplacement(std::shared_ptr<LoginOutcome> failed) { replacementFailed_ = std::move(failed); }
  // A replacement has been started and may still report.
  bool awaitsReplacement() const { return replacementFailed_ && !replacementFailed_->load(); }

 private:
  int id_ = 0;
  int state_ = Initializing;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::optional<long> holder_;
  int reloadAfter_ = 0;
  int reports_ = 0;
  std::shared_ptr<LoginOutcome> replacementFailed_;
};

#endif  // MORVANE_DISPATCHER_PUBLICSESSION_H_
