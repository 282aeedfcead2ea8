// One browser request on its way from a front end to the servers and its answer on the way back: the request
// record (kind, session, variables) that a front end fills, and the protocol client that connects to the
// dispatcher, the public-session service or a session's named pipe, speaks the line dialogue and relays the
// answer byte for byte. A plug-in front end derives from it and sends the answer elsewhere.
#ifndef MORVANE_FRONTEND_REQUESTINFO_H_
#define MORVANE_FRONTEND_REQUESTINFO_H_

#include <functional>
#include <memory>

#include "frontend/AnswerLength.h"
#include "frontend/CgiExchange.h"
#include "frontend/PendingLines.h"
#include "lib/Exception.h"
#include "lib/List.h"
#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/Stream.h"
#include "lib/String.h"

// The browser's side of the answer has gone (the web server closed the front end's output): there is no one
// left to answer, and the request ends at once.
class ClientGoneException : public IOException {
 public:
  explicit ClientGoneException(const char* message = nullptr) : IOException(message) {
    setName("ClientGoneException");
  }
};
// An io request's file could not be written (TEMP full, not writable, a name that another account holds).
class CannotWriteTempFileException : public IOException {
 public:
  explicit CannotWriteTempFileException(const char* message = nullptr) : IOException(message) {
    setName("CannotWriteTempFileException");
  }
};

class RequestInfo : public Object {
 public:
  // Request kinds; the program names that select them are MorvaneCGI's.
  static constexpr int None = 0;
  static constexpr int Login = 1;
  static constexpr int Get = 2;
  static constexpr int Logout = 3;
  static constexpr int IO = 4;

  // The answer goes to the exchange's output; by default this process's standard output.
  explicit RequestInfo(CgiExchange& exchange = CgiExchange::process());
  RequestInfo(const RequestInfo&) = delete;
  RequestInfo& operator=(const RequestInfo&) = delete;
  // Deletes the values, the lists and the connection.
  ~RequestInfo() override;

  // The session of the browser (the process id of its connection server), 0 for none.
  int sessionId() const { return sessionId_; }
  void setSessionId(int id) { sessionId_ = id; }
  // The session's key from the browser's key cookie, or null when it has none; it travels on "SESS".
  const String* sessionKey() const { return sessionKey_.get(); }
  void setSessionKey(const String* key);
  int kind() const { return kind_; }
  void setKind(int kind) { kind_ = kind; }

  // Stores a copy; a second value for the same name replaces the first and keeps its place.
  void setSystemVar(const char* name, const String& value);
  // Appends a copy to the name's values, creating the entry at the first one.
  void addUserVar(const char* name, const String& value);
  // The value, or null when the name is not set.
  const String* systemVar(const char* name) const { return systemVars_.get(name); }
  const PropertyList<String>& systemVars() const { return systemVars_; }
  const PropertyList<List<String>>& userVars() const { return userVars_; }

  // Performs the whole request. Failures come out as Exceptions; where an error page applies it has been
  // written first.
  virtual void send();

  // Opens the connection that fits the kind and the session, and reads the greeting except on the
  // public-session service; the greeting of a session's pipe is read with the reply to "SESS" of the get
  // or logout that follows. A failure writes its page (or relays the server's refusal) and is thrown on.
  void connect();
  // Sends what is still to be sent, then reads one reply and returns its three-digit code; throws
  // UnexpectedEofException when the connection ends.
  int readServerResponse();

  void sendLoginRequest();
  void sendGetRequest();
  void sendLogoutRequest();
  // Asks the dispatcher for a public session and takes the id it assigns as the session.
  void sendSessionRequest();
  void sendSystemVars();
  void sendUserVars();
  // Fetches and relays the server's error page after a failed login step.
  void sendGetError();
  // Serves the io request from the installation's TEMP folder, without any connection. A file that cannot
  // be written throws CannotWriteTempFileException before anything is answered.
  void doIORequest();

  // Writes the front end's error page of code (2000 to 2011).
  virtual void writeError(int code);
  // The answer to a request that brings more than a front end takes (RequestTooLargeException): the status
  // 413 and the error page 2007.
  void writeTooLarge();
  // The answer to a request whose framing cannot be read (MalformedRequestException): the status 400 and
  // the error page 2007.
  void writeBadRequest();
  // Writes to the exchange's output byte for byte; a length below 0 means up to the NUL. Throws
  // ClientGoneException when the output no longer takes it.
  virtual void writeOut(const char* data, int length);
  // Whether anything has been written for this request.
  bool hasWritten() const { return written_; }

 protected:
  // The places where what the server still sends is handed on to the browser.
  enum class Answer { FirstPage, Page, ServerError, Refusal };
  // Copies everything that the connection still brings, to its end. An answer that ends short of the length
  // it announced throws UnexpectedEofException, whose message says how short, after what came has been
  // relayed.
  virtual void relayAnswer(Answer answer);
  // Hands on what the connection still brings, to its end, counted by length: through writeOut, or once the
  // header lines have passed, moved by the kernel from the connection to the exchange where it can.
  void relayStream(AnswerLength& length);
  // Writes the header lines that expire the session cookie and its key cookie, ahead of page 2005.
  virtual void writeExpiredCookies();
  Stream* stream() const { return stream_.get(); }

 private:
  void openConnection();
  // Runs a step of connecting; a failure writes its page (or relays the refusal) and is thrown on.
  void connecting(const std::function<void()>& step);
  // Reads the greeting; a refusal throws MaxConnectException.
  void readGreeting();
  // Lines are gathered for the next turn and go out before the client waits for the server.
  void sendLine(const char* line);
  void sendLine(const String& line);
  void sendPending();
  void sendValueBlock(const String& value);
  // Sends the command line for a variable and its value block; their replies are left pending.
  void sendVariable(const char* command, const char* name, const String& value);
  // Reads the replies still owed for commands sent ahead of them; their codes are not tested.
  void readPendingReplies();
  // Sends "SESS" and reads its reply; false when the session refused it, after the refusal has been written.
  // A session from the pool has no key to prove: its reply is left for confirmSession, so that the get's
  // lines go out with it.
  bool sendSession();
  // Reads the greeting when it is due and the reply to "SESS"; false as sendSession.
  bool confirmSession();
  // The common end of a get and a logout: both variable tables, "DONE", its two replies, then the page.
  void sendVarsAndRelayPage();

  CgiExchange& exchange_;
  int sessionId_;
  std::unique_ptr<String> sessionKey_;
  int kind_;
  PropertyList<String> systemVars_;
  PropertyList<List<String>> userVars_;
  std::unique_ptr<Stream> stream_;
  PendingLines pending_;
  // The pipe's greeting has not been read yet; it comes ahead of the reply to "SESS".
  bool greetingPending_ = false;
  // The session was handed out by the pool of public sessions.
  bool poolSession_ = false;
  // The reply to "SESS" has not been read yet; it comes ahead of the pending replies.
  bool sessionReplyPending_ = false;
  // Replies of the current connection that have not been read yet.
  int pendingReplies_ = 0;
  bool written_;
};

#endif  // MORVANE_FRONTEND_REQUESTINFO_H_
