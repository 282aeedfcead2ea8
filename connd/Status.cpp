// The reply and log operations every state uses, the recognition of command words, and the error path.
#include "connd/Status.h"

#include <cstring>

#include "connd/Context.h"
#include "connd/DataBaseManager.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorInfo.h"
#include "connd/ErrorStates.h"
#include "connd/HttpInfo.h"
#include "connd/SecretValue.h"
#include "lib/LogInfo.h"
#include "lib/Protocol.h"
#include "lib/Regexp.h"

namespace {

// Gives the states their shared output and error path. A reply goes to the client through the
// context, with a pending text from the previous state taking precedence once, while log lines are
// built here and passed to the context's logs. Command lines are masked before they reach the
// debug log. On failure the error is stored in the context and control passes to the state that
// delivers it.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the part of line that runs through the first argument after the command word: the word, the
// blanks after it and the argument.
int throughFirstArgument(const String& line) {
  // The callers have already matched a four-letter word, so the scan starts behind it. "USER bob
  // secret" gives 8, which keeps "USER bob"; a bare word gives 4.
  int end = 4;
  while (end < line.length() && isBlank(line.charAt(end))) ++end;
  while (end < line.length() && !isBlank(line.charAt(end))) ++end;
  return end;
}

String prefixOf(const String& line, int length) {
  String prefix;
  for (int i = 0; i < length; ++i) prefix.append(line.charAt(i));
  return prefix;
}

}  // namespace

Status::Status(Context* context, const char* pendingReply)
    : context_(context), pendingReply_(pendingReply ? std::make_unique<String>(pendingReply) : nullptr) {}

Status::~Status() = default;

void Status::reply(const char* text) {
  if (pendingReply_) {
    // Moving the text out empties the member, so a second reply from the same state sends its own
    // text.
    std::unique_ptr<String> pending = std::move(pendingReply_);
    context_->writeLine(*pending);
  } else {
    context_->writeLine(text);
  }
}

void Status::debug(const char* text) { context_->debug(text); }

void Status::debug(const String& text) { context_->debug(text); }

bool Status::debugs() const { return context_->logs()->debugs(1); }

void Status::errorLog(const char* text) {
  std::unique_ptr<String> line = context_->logLinePrefix(LogInfo::ErrorLog);
  line->append(text).append("\n");
  context_->errorLog(line->text(), 1);
}

void Status::accessLog(const char* result, const char* text, int level) {
  std::unique_ptr<String> line = context_->logLinePrefix(LogInfo::AccessLog);
  line->append(result);
  if (text != nullptr) line->append(" ").append(text);
  if (DataBaseManager* manager = context_->dataBaseManager()) {
    // The user is added only once a database manager exists and knows a user id, so lines logged
    // before that simply lack the field.
    if (const String* userid = manager->userid()) line->append(" user=").append(*userid);
  }
  if (const String* host = context_->httpInfo()->clientName()) line->append(" host=").append(*host);
  line->append("\n");
  context_->accessLog(line->text(), level);
}

void Status::logTimeout(const char* result) {
  ErrorInfo timeout(ErrorCode::Timeout, nullptr);
  errorLog(timeout.message());
  // The message is copied because debug() adds no newline, whereas errorLog() appends its own.
  String text(timeout.message());
  debug(text.append("\n"));
  accessLog(result, nullptr, 1);
}

bool Status::isCommand(const String& line, const char* word) { return line.startsWith(word); }

void Status::debugLine(const String& line) {
  if (!debugs()) return;
  // The words are taken in any letter case here: a line that is no command may still carry a secret.
  String shown;
  if (line.startsWith(protocol::kUserCommand, String::IgnoreCase)) {
    shown = prefixOf(line, throughFirstArgument(line));
  } else if (line.startsWith(protocol::kSessionCommand, String::IgnoreCase)) {
    int end = throughFirstArgument(line);
    shown = prefixOf(line, end);
    if (end < line.length()) shown.append(" ").append(SecretValue::kMask);
  } else if (line.startsWith(protocol::kSystemVariableCommand, String::IgnoreCase) ||
             line.startsWith(protocol::kUserVariableCommand, String::IgnoreCase)) {
    Regexp literal("^....[ \t]+([^ \t]+)[ \t]+([^ \t].*)$");
    std::unique_ptr<RegexpMatch> match = literal.match(line);
    if (match && SecretValue::isSecretName(match->get(0))) {
      shown = prefixOf(line, line.length() - static_cast<int>(std::strlen(match->get(1))));
      shown.append(SecretValue::kMask);
    } else {
      shown = line;
    }
  } else {
    shown = line;
  }
  debug(shown.append("\n"));
}

std::unique_ptr<Status> Status::fail(int code, const char* argument, const char* replyText) {
  context_->setErrorInfo(std::make_unique<ErrorInfo>(code, argument));
  return std::make_unique<WaitGetMessageStatus>(context_, replyText);
}
