// The processing of a get: a template, a template applied to an object, or a multimedia object, each inside a
// database transaction; every failure becomes an access-log result, an error page and the end or rollback of
// the transaction. Afterwards the session waits for its next request, or ends.
#ifndef MORVANE_CONND_PROCEEDGET_H_
#define MORVANE_CONND_PROCEEDGET_H_

#include <memory>

#include "connd/Status.h"
#include "lib/Exception.h"
#include "lib/String.h"

class NoteForGet;

class ProceedGetStatus : public Status {
 public:
  static constexpr const char* kSending = "150 Now, I send request to Database. Just moment please.";
  static constexpr const char* kFollowing =
      "250-Following data was generated.\r\n250-If all data finish to send,\r\n"
      "250 connection will closed automatically.";

  using Status::Status;

  std::unique_ptr<Status> run() override;

  // Performs the request; throws after its own handling.
  void accessDB();
  // Expires the session's cookies: the session is gone for the browser.
  void terminate();

  // The error code of a database failure that keeps the session, by the exception's name; 0 for any other.
  static int listedErrorCode(const char* exceptionName);

 private:
  void runRequest(NoteForGet* note);
  // Runs a transaction's start; a start that fails is the get's failure, with the database's error: the
  // request must never run outside a transaction.
  void startTransaction(const char* statement);
  void handleDataBaseException(const DataBaseException& e);
  // "template=" + name (+ " oid=" + oid) or "media=" + oid.
  std::unique_ptr<String> recordText() const;

  const String* template_ = nullptr;
  const String* oid_ = nullptr;
  bool media_ = false;
};

#endif  // MORVANE_CONND_PROCEEDGET_H_
