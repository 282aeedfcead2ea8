// One state of the command protocol. Each state sends its opening reply (or the pending reply its
// predecessor handed it), reads one command line, acts on it and names the state that follows; Status
// gives them the reply and log operations and the recognition of command words.
#ifndef MORVANE_CONND_STATUS_H_
#define MORVANE_CONND_STATUS_H_

#include <memory>

#include "lib/Object.h"
#include "lib/String.h"

class Context;

class Status : public Object {
 public:
  // pendingReply (copied; null for none) is sent in place of the state's own opening reply.
  Status(Context* context, const char* pendingReply);
  ~Status() override;

  // Performs the state's step and returns the next state; null ends the dialogue.
  virtual std::unique_ptr<Status> run() = 0;

  // An access-log line: the date (when the access log is a file), " [", the process id, "]: ", result, " "
  // and text when given, " user=" and " host=" when known, as AccessLog at level and DebugLog at 1.
  virtual void accessLog(const char* result, const char* text, int level);

  // Sends the pending reply once, in place of text; otherwise text. Every reply goes through here.
  void reply(const char* text);
  void debug(const char* text);
  void debug(const String& text);
  // Whether debug lines are written: a line that has to be put together first is built only then.
  bool debugs() const;
  // An error-log line: the date (when the error log is a file), " [", the process id, "]: ", text, "\n".
  void errorLog(const char* text);
  // The idle-timeout message to the error and debug logs, and result to the access log.
  void logTimeout(const char* result);

  Context* context() const { return context_; }

  // The texts of the replies several states share.
  static constexpr const char* kCannotUse = "430 You cannot use this command at this time.";
  static constexpr const char* kSyntaxError = "431 Syntax error.";
  static constexpr const char* kSyntaxErrorShort = "431 Syntax error";

 protected:
  // True when line starts with the command word; letter case counts.
  static bool isCommand(const String& line, const char* word);
  // Debugs a command line as it came, but never a secret: a "USER" line (in any letter case, as the other
  // words here) only up to its user id, a "SESS" line's key and the value of a variable that holds a
  // password (connd/SecretValue.h) as "********".
  void debugLine(const String& line);
  // The error path: stores the error of code (argument may be null) and hands replyText to the state that
  // waits for "GMSG".
  std::unique_ptr<Status> fail(int code, const char* argument, const char* replyText);

 private:
  Context* context_;
  std::unique_ptr<String> pendingReply_;
};

#endif  // MORVANE_CONND_STATUS_H_
