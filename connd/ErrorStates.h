// The end of a failed dialogue and of every session: waiting for "GMSG", sending the error document, and
// ending the database session before the process ends.
#ifndef MORVANE_CONND_ERRORSTATES_H_
#define MORVANE_CONND_ERRORSTATES_H_

#include <memory>

#include "connd/Status.h"

// Waits for "GMSG"; always entered with the 4xx reply of the failure as its pending reply.
class WaitGetMessageStatus : public Status {
 public:
  using Status::Status;
  std::unique_ptr<Status> run() override;
};

// Sends the 250 reply and the error document of the stored error, logs the error, and closes the client.
class ProceedGMSGStatus : public Status {
 public:
  static constexpr const char* kSendingErrorPage =
      "250-OK, I send HTML document which contains error information.\r\n250-If all data finish to send,\r\n"
      "250 connection will closed automatically.";

  using Status::Status;
  std::unique_ptr<Status> run() override;
};

// Ends the database session, when there is one; the dialogue is over.
class ProceedEndStatus : public Status {
 public:
  using Status::Status;
  std::unique_ptr<Status> run() override;
};

#endif  // MORVANE_CONND_ERRORSTATES_H_
