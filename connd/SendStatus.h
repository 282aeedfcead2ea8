// The reports of a public session to the dispatcher's public-session service: ready for a request, given up
// after a busy timeout, ended. Each report is one line on a connection of its own.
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
  // Sends word, a blank and the decimal pid as one line.
  void report(const char* word, int pid);

 private:
  std::unique_ptr<SocketStream> stream_;
};

#endif  // MORVANE_CONND_SENDSTATUS_H_
