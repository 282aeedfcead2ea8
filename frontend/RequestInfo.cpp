// The request record and the protocol client: connections, replies, the login, get, logout and
// public-session dialogues, the variables, and relaying the answer.
#include "frontend/RequestInfo.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "frontend/ErrorPage.h"
#include "frontend/HeaderText.h"
#include "frontend/HttpRequestFields.h"
#include "frontend/PendingLines.h"
#include "frontend/SessionCookie.h"
#include "frontend/ValueLists.h"
#include "lib/FifoStream.h"
#include "lib/Protocol.h"
#include "lib/RunFile.h"
#include "lib/SocketStream.h"
#include "lib/System.h"
#include "lib/UrlEncodeStream.h"
#include "lib/platform/LocalSocket.h"

namespace {

// The most variables sent before their replies are read.
constexpr int kVariablesPerBatch = 32;
// The most of an answer that passes through this process at a time: one stored piece of a media object.
constexpr std::size_t kRelayPiece = 64 * 1024;

// The value of a system variable that goes onto a command line: set, not empty, and unable to start a line
// of its own; null otherwise.
const String* lineValue(const String* value) {
  if (value == nullptr || value->length() == 0 || !HeaderText::isClean(value->text())) return nullptr;
  return value;
}

// A user variable travels as "UVAR" and its name, which the server takes up to the first blank or tab: a
// name with one of those, or with a line end, would turn into another command.
bool isSendableName(const char* name) {
  if (name == nullptr || *name == '\0' || !HeaderText::isClean(name)) return false;
  return std::strchr(name, ' ') == nullptr;
}

// A connection to the dispatcher's socket socketName in the installation's folder "run", once its peer has
// shown to be the servers' account: the password goes nowhere else. There is no fallback to the TCP service,
// whose port any local account can take while the dispatcher is down; a dispatcher that cannot be reached
// shows the page it always has.
std::unique_ptr<SocketStream> connectToDispatcher(const char* socketName) {
  const std::string path = runfile::folder() + socketName;
  const int socket = LocalSocket::connectToFolderOwner(path);
  if (socket < 0) {
    const std::string reason = errno == EPERM ? "another account listens there" : std::strerror(errno);
    throw CannotConnectSocketException((path + ": " + reason).c_str());
  }
  return std::make_unique<SocketStream>(socket);
}

}  // namespace

RequestInfo::RequestInfo(CgiExchange& exchange)
    : exchange_(exchange), sessionId_(0), kind_(None), written_(false) {
  pending_.setLineTerminator(protocol::kLineEnd);
}

RequestInfo::~RequestInfo() {
  std::unique_ptr<List<const char>> names = systemVars_.keys();
  for (bool more = names->first(); more; more = names->next()) delete systemVars_.get(names->current());
  ValueLists::clear(userVars_);
}

void RequestInfo::setSessionKey(const String* key) {
  sessionKey_ = key != nullptr ? std::make_unique<String>(*key) : nullptr;
}

void RequestInfo::setSystemVar(const char* name, const String& value) {
  String* old = systemVars_.get(name);
  systemVars_.set(name, new String(value));
  delete old;
}

void RequestInfo::addUserVar(const char* name, const String& value) {
  ValueLists::append(userVars_, name, value);
}

void RequestInfo::send() {
  if (kind_ == IO) {
    doIORequest();
    return;
  }
  connect();
  if (kind_ == Login) {
    sendLoginRequest();
  } else if (kind_ == Get) {
    if (sessionId_ == 0) {
      sendSessionRequest();
      connect();
    }
    sendGetRequest();
  } else if (kind_ == Logout) {
    sendLogoutRequest();
  }
  stream_.reset();
}

void RequestInfo::connect() {
  connecting([this] { openConnection(); });
}

void RequestInfo::connecting(const std::function<void()>& step) {
  try {
    step();
  } catch (const MaxConnectException&) {
    relayAnswer(Answer::Refusal);
    throw;
  } catch (const CannotGetNamedPipeInstanceException&) {
    if (sessionId_ == 0) {
      writeError(ErrorPage::AlreadyLoggedOut);
    } else {
      writeExpiredCookies();
      writeError(ErrorPage::Timeout);
    }
    throw;
  } catch (const Exception& failure) {
    writeError(ErrorPage::codeOf(failure));
    throw;
  }
}

void RequestInfo::openConnection() {
  // The connection of an earlier step (the public-session service) ends before the next one opens.
  stream_.reset();
  pending_.clear();
  pendingReplies_ = 0;
  greetingPending_ = false;
  sessionReplyPending_ = false;
  const bool publicService = kind_ == Get && sessionId_ == 0;
  if (kind_ == Login) {
    stream_ = connectToDispatcher(protocol::kDispatcherSocket);
  } else if (publicService) {
    stream_ = connectToDispatcher(protocol::kPublicSessionSocket);
  } else {
    String pipeName(protocol::kPipePrefix);
    pipeName.append(sessionId_);
    stream_ = std::make_unique<FifoStream>(pipeName.text());
  }
  stream_->setLineTerminator(protocol::kLineEnd);
  if (publicService) return;
  // A session's pipe greets every client alike, and a get or a logout answers it with "SESS" whatever it
  // says: the line goes out with the connection and the greeting is read with its reply, one wait instead
  // of two.
  if (kind_ == Get || kind_ == Logout) {
    greetingPending_ = true;
    return;
  }
  readGreeting();
}

void RequestInfo::readGreeting() {
  if (readServerResponse() > protocol::kLastSuccessReply) throw MaxConnectException();
}

int RequestInfo::readServerResponse() {
  sendPending();
  for (;;) {
    std::unique_ptr<String> line = stream_ ? stream_->readLine(1) : nullptr;
    if (!line) throw UnexpectedEofException("the server closed the connection before its reply");
    // The last line of a reply has a blank after its code; continuation lines have a "-" there.
    if (line->length() > 4 && line->charAt(3) == ' ') {
      return 100 * (line->charAt(0) - '0') + 10 * (line->charAt(1) - '0') + (line->charAt(2) - '0');
    }
  }
}

void RequestInfo::sendLoginRequest() {
  String command(protocol::kLoginCommand);
  if (const String* environment = lineValue(systemVar(protocol::kEnvironmentVariable)))
    command.append(" ").append(*environment);
  sendLine(command);
  if (readServerResponse() > protocol::kLastSuccessReply) {
    sendGetError();
    return;
  }

  const String* userid = lineValue(systemVar(protocol::kUseridVariable));
  const String* passwd = lineValue(systemVar(protocol::kPasswdVariable));
  String user(protocol::kUserCommand);
  // The server takes the user id up to the first blank and the rest as the password, so a user id with a
  // blank would hand the password's words over as the user id, into the logs. No account has such an id:
  // the bare word makes the server refuse the login as it refuses any malformed one.
  if (userid == nullptr || isSendableName(userid->text())) {
    user.append(" ")
        .append(userid != nullptr ? userid->text() : protocol::kNoValue)
        .append(" ")
        .append(passwd != nullptr ? passwd->text() : protocol::kNoValue);
  }
  sendLine(user);
  if (readServerResponse() > protocol::kLastSuccessReply) {
    sendGetError();
    return;
  }

  sendSystemVars();
  sendLine(protocol::kDoneCommand);
  readPendingReplies();
  readServerResponse();
  readServerResponse();
  relayAnswer(Answer::FirstPage);
}

void RequestInfo::sendGetRequest() {
  if (!sendSession()) return;
  // Its reply is not waited for: it comes ahead of those to the variables, which follow at once.
  sendLine(protocol::kExecuteCommand);
  pendingReplies_ = 1;
  sendVarsAndRelayPage();
}

void RequestInfo::sendLogoutRequest() {
  if (!sendSession()) return;
  String command(protocol::kLogoutCommand);
  if (const String* page = lineValue(systemVar(protocol::kHtmlVariable))) command.append(" ").append(*page);
  sendLine(command);
  if (readServerResponse() > protocol::kLastSuccessReply) {
    // A logout page the server cannot take ends the session at once: its error page follows the refusal.
    relayAnswer(Answer::ServerError);
    return;
  }
  sendVarsAndRelayPage();
}

void RequestInfo::sendVarsAndRelayPage() {
  sendSystemVars();
  sendUserVars();
  sendLine(protocol::kDoneCommand);
  readPendingReplies();
  // A session that refused its "SESS" has had its page written.
  if (!stream_) return;
  readServerResponse();
  readServerResponse();
  relayAnswer(Answer::Page);
}

bool RequestInfo::sendSession() {
  String command(protocol::kSessionCommand);
  command.append(" ").append(sessionId_);
  if (sessionKey_) command.append(" ").append(*sessionKey_);
  sendLine(command);
  if (poolSession_ && kind_ == Get) {
    sessionReplyPending_ = true;
    return true;
  }
  return confirmSession();
}

bool RequestInfo::confirmSession() {
  if (greetingPending_) {
    greetingPending_ = false;
    connecting([this] { readGreeting(); });
  }
  if (readServerResponse() <= protocol::kLastSuccessReply) return true;
  // The session is not this browser's (a wrong key, or an id that another process has taken since): the
  // browser forgets it, and the session itself goes on waiting for its owner once this connection closes.
  writeExpiredCookies();
  writeError(ErrorPage::Timeout);
  stream_.reset();
  return false;
}

void RequestInfo::sendSessionRequest() {
  sendLine(protocol::kRequestSession);
  sendPending();
  std::unique_ptr<String> line = stream_->readLine(1);
  if (!line) throw UnexpectedEofException("the public-session service closed the connection");
  if (!line->startsWith(protocol::kQueued)) {
    writeError(ErrorPage::CannotContactServer);
    throw UnexpectedEofException("the public-session service did not queue the request");
  }
  // The dispatcher answers when a session is free; the request waits as long as that takes.
  line = stream_->readLine(1);
  if (!line) {
    writeError(ErrorPage::CannotContactServer);
    throw UnexpectedEofException("the public-session service closed the connection");
  }
  if (!line->startsWith(protocol::kUse)) {
    writeError(ErrorPage::CannotContactServer);
    throw UnexpectedEofException("the public-session service cancelled the request");
  }
  // The id follows the word and one blank.
  const int idStart = static_cast<int>(std::strlen(protocol::kUse)) + 1;
  sessionId_ = line->length() > idStart ? static_cast<int>(line->substring(idStart)->toInt()) : 0;
  // A key cookie belongs to the browser's own session, never to a public one.
  sessionKey_.reset();
  poolSession_ = true;
}

void RequestInfo::sendSystemVars() {
  std::unique_ptr<List<const char>> names = systemVars_.keys();
  for (bool more = names->first(); more; more = names->next()) {
    sendVariable(protocol::kSystemVariableCommand, names->current(), *systemVars_.get(names->current()));
  }
}

void RequestInfo::sendUserVars() {
  std::unique_ptr<List<const char>> names = userVars_.keys();
  for (bool more = names->first(); more; more = names->next()) {
    const char* name = names->current();
    if (!isSendableName(name)) continue;
    List<String>* values = userVars_.get(name);
    for (bool value = values->first(); value; value = values->next()) {
      sendVariable(protocol::kUserVariableCommand, name, *values->current());
    }
  }
}

void RequestInfo::sendGetError() {
  sendLine(protocol::kGetMessageCommand);
  readServerResponse();
  relayAnswer(Answer::ServerError);
}

void RequestInfo::writeError(int code) { writeOut(ErrorPage::text(code)->text(), -1); }

void RequestInfo::writeTooLarge() {
  writeOut("Status: 413 Request Entity Too Large\r\n", -1);
  writeError(ErrorPage::SyntaxError);
}

void RequestInfo::writeBadRequest() {
  writeOut("Status: 400 Bad Request\r\n", -1);
  writeError(ErrorPage::SyntaxError);
}

void RequestInfo::writeOut(const char* data, int length) {
  if (data == nullptr) return;
  const std::size_t size = length < 0 ? std::strlen(data) : static_cast<std::size_t>(length);
  if (size == 0) return;
  written_ = true;
  // Going on without a reader would only keep the servers busy for no one.
  if (!exchange_.writeOutput(data, size)) throw ClientGoneException(std::strerror(errno));
}

void RequestInfo::relayAnswer(Answer) {
  if (!stream_) return;
  AnswerLength length(!HttpRequestFields::isHeadOnly(*this));
  relayStream(length);
  if (length.isShort()) throw UnexpectedEofException(length.shortfall()->text());
}

void RequestInfo::relayStream(AnswerLength& length) {
  if (!stream_) return;
  std::vector<char> piece(kRelayPiece);
  bool movable = exchange_.canMoveOutput();
  while (std::size_t got = stream_->read(piece.data(), piece.size())) {
    writeOut(piece.data(), static_cast<int>(got));
    length.take(piece.data(), got);
    if (!movable || !length.headerDone()) continue;
    // What the stream has read ahead goes the same way first, so that the bytes keep their order.
    if (std::size_t held = stream_->heldInput()) {
      got = stream_->read(piece.data(), held);
      writeOut(piece.data(), static_cast<int>(got));
      length.take(piece.data(), got);
    }
    bool moved = false;
    const int error = exchange_.moveOutput(stream_->inputFd(), [&](std::size_t n) {
      moved = true;
      written_ = true;
      length.takeBody(n);
    });
    if (error == EPIPE) throw ClientGoneException(std::strerror(error));
    // These two cannot be spliced after all: the bytes go through this process.
    if (error == EINVAL && !moved) {
      movable = false;
      continue;
    }
    // Anything else ends the input, as a failed read does; the length check tells a short answer.
    return;
  }
}

void RequestInfo::sendLine(const char* line) { pending_.writeLine(line); }

void RequestInfo::sendLine(const String& line) { pending_.writeLine(line); }

void RequestInfo::sendPending() {
  if (stream_) pending_.sendTo(*stream_);
}

void RequestInfo::sendVariable(const char* command, const char* name, const String& value) {
  String line(command);
  sendLine(line.append(" ").append(name));
  sendValueBlock(value);
  // The prompt for the value and the reply to it are read later, a batch at a time: every reply is a round
  // trip less, and a batch's replies stay far below what the connection holds while the client still writes.
  pendingReplies_ += 2;
  if (pendingReplies_ >= 2 * kVariablesPerBatch) readPendingReplies();
}

void RequestInfo::readPendingReplies() {
  if (sessionReplyPending_) {
    sessionReplyPending_ = false;
    // A refusal leaves the lines sent after "SESS" unanswered for good: the connection is gone.
    if (!confirmSession()) pendingReplies_ = 0;
  }
  if (!stream_) return;
  for (; pendingReplies_ > 0; --pendingReplies_) readServerResponse();
}

void RequestInfo::sendValueBlock(const String& value) {
  UrlEncodeStream encoder(&pending_, 0);
  encoder.write(value);
  encoder.finish();
}

void RequestInfo::writeExpiredCookies() {
  writeOut(SessionCookie::expiredLines(*System::computerName())->text(), -1);
}
