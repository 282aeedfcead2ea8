// The reports of a public session to the dispatcher's public-session service: ready for a request, given up
// after a busy timeout, ended. A session keeps one connection for all its reports, so that a report costs a
// write and nothing else: no name lookup, no connect, no accept in the dispatcher.
#ifndef MORVANE_CONND_SENDSTATUS_H_
#define MORVANE_CONND_SENDSTATUS_H_

#include <memory>

#include "lib/Object.h"

class SocketStream;

class SendStatus : public Object {
 public:
  // Connects to the service "morvanep" (port 8876 when it is not defined) on this computer; throws the
  // failures of the connection.
  SendStatus();
  SendStatus(const SendStatus&) = delete;
  SendStatus& operator=(const SendStatus&) = delete;
  // Closes the connection.
  ~SendStatus() override;

  void ready(int pid);
  void busyTimeout(int pid);
  void terminateSession(int pid);
  // Sends word, a blank and the decimal pid as one line, in one write: the dispatcher never sees a report
  // that a session wrote only half of while it was still there.
  void report(const char* word, int pid);
  // True once the dispatcher has closed the connection (it has ended, for one): later reports would be lost.
  bool hasBeenClosed() const;

 private:
  std::unique_ptr<SocketStream> stream_;
};

#endif  // MORVANE_CONND_SENDSTATUS_H_
