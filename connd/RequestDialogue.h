// The request dialogue of a logged-in session: each request is one connection on the session's named pipe
// that names the session ("SESS"), the kind of request ("EXEC" for a get, "LGOT" for a logout), its
// variables, and "DONE", which hands over to the get or logout processing.
#ifndef MORVANE_CONND_REQUESTDIALOGUE_H_
#define MORVANE_CONND_REQUESTDIALOGUE_H_

#include <memory>

#include "connd/Status.h"
#include "connd/VariableStatus.h"
#include "lib/FifoStream.h"
#include "lib/String.h"

// Readies the session for its next request: a public session reports itself ready.
class WaitClientRequestStatus : public Status {
 public:
  using Status::Status;
  std::unique_ptr<Status> run() override;
};

// Waits on the named pipe, within the idle limit, for a connection that names the session with "SESS" and
// this session's id (and, in a private session, its key); each connection is greeted with the prompt, and
// one whose line names nothing gets the refusal and may try again.
class WaitSessionIdStatus : public Status {
 public:
  static constexpr const char* kSessionIdPrompt =
      "333-Welcome to Morvane/1.1C2 server\r\n333 Give me your session id.";

  using Status::Status;
  std::unique_ptr<Status> run() override;

  // Whether a "SESS" line names this session.
  bool acceptsSession(const String& line);

 private:
  // The connection that named the session becomes the session's client.
  void serve(std::unique_ptr<FifoStream> client);
};

// Waits for the kind of request.
class WaitExecOrLogoutStatus : public Status {
 public:
  static constexpr const char* kInputCommand = "330 OK, then please input command.";

  using Status::Status;
  std::unique_ptr<Status> run() override;

  // Makes a new logout note with the page of an "LGOT" line; throws LogoutCommandFormatException.
  void doneLogout(const String& line);
  void changeNoteForLogout();
  void changeNoteForGet();

 private:
  // A public session's answer to "LGOT": the refusal and an error page; the session goes on.
  std::unique_ptr<Status> refuseLogout();
};

// The shape both variable dialogues of a request share; the two below differ in their texts, in where the
// variables go and in the processing that "DONE" leads to.
class RequestVariableStatus : public VariableStatus {
 public:
  static constexpr const char* kDefineVariables = "350 Please define variable using SVAR/UVAR.";

  using VariableStatus::VariableStatus;
  std::unique_ptr<Status> run() override;

  void setSystemVariable(const String& line);
  void setUserVariable(const String& line);

 protected:
  virtual const char* className() const = 0;
  virtual const char* systemPrompt() const = 0;
  virtual const char* userPrompt() const = 0;
  virtual void storeSystemVariable(const String& name, const String& value) = 0;
  virtual void storeUserVariable(const String& name, const String& value) = 0;
  virtual std::unique_ptr<Status> again(const char* pendingReply) = 0;
  virtual std::unique_ptr<Status> proceed() = 0;
};

// The variables of a get: system variables by their exact names, user variables as "wit_" + name.
class WaitDoneStatus : public RequestVariableStatus {
 public:
  using RequestVariableStatus::RequestVariableStatus;

 protected:
  const char* className() const override { return "WaitDoneStatus"; }
  const char* systemPrompt() const override { return kValuePrompt; }
  const char* userPrompt() const override { return kValuePrompt; }
  void storeSystemVariable(const String& name, const String& value) override;
  void storeUserVariable(const String& name, const String& value) override;
  std::unique_ptr<Status> again(const char* pendingReply) override;
  std::unique_ptr<Status> proceed() override;
};

// The variables of a logout: system variables by names compared ignoring case, user variables as "wit_" +
// name.
class WaitDoneForLogoutStatus : public RequestVariableStatus {
 public:
  static constexpr const char* kSystemValuePrompt =
      "351-Please give me a URLencodeing value.\r\n351 If you finish to send all value, just say '#'.";
  static constexpr const char* kUserValuePrompt =
      "351-Please give me a URL encode value.\r\n351 If you finish to send all value, just say '#'.";

  using RequestVariableStatus::RequestVariableStatus;

 protected:
  const char* className() const override { return "WaitDoneForLogoutStatus"; }
  const char* systemPrompt() const override { return kSystemValuePrompt; }
  const char* userPrompt() const override { return kUserValuePrompt; }
  void storeSystemVariable(const String& name, const String& value) override;
  void storeUserVariable(const String& name, const String& value) override;
  std::unique_ptr<Status> again(const char* pendingReply) override;
  std::unique_ptr<Status> proceed() override;
};

#endif  // MORVANE_CONND_REQUESTDIALOGUE_H_
