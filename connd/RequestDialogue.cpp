// The states of the request dialogue on the session's named pipe.
#include "connd/RequestDialogue.h"

#include <algorithm>
#include <optional>
#include <string>

#include "connd/Context.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorInfo.h"
#include "connd/ErrorStates.h"
#include "connd/Note.h"
#include "connd/ProcessingStates.h"
#include "connd/SessionKey.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FifoStream.h"
#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/Regexp.h"
#include "lib/ServerFifo.h"
#include "lib/System.h"

std::unique_ptr<Status> WaitClientRequestStatus::run() {
  debug("WaitClientRequestStatus::run\n");
  context()->setBusyTime(0);
  if (context()->sessionKind() == Context::Public) {
    context()->checkforreload();
    try {
      context()->reportToDispatcher(protocol::kReady);
    } catch (const Exception&) {
      debug("WaitClientRequestStatus::failed to report ready\n");
      return nullptr;
    }
  }
  ServerFifo* fifo = context()->serverFifo();
  if (fifo != nullptr && !fifo->awaitClient(Context::kIdleTrimMilliseconds)) System::compactHeap();
  return std::make_unique<WaitSessionIdStatus>(context(), nullptr);
}

std::unique_ptr<Status> WaitSessionIdStatus::run() {
  debug("WaitSessionIdStatus::run\n");
  const bool isPublic = context()->sessionKind() == Context::Public;
  // A public session is anybody's and has no idle limit of its own; its wait still ends, so that one no
  // visitor uses does not hold its place for good.
  int seconds = isPublic ? context()->config()->publicIdleSeconds() : context()->setTime(-1);
  ServerFifo* fifo = context()->serverFifo();
  try {
    if (fifo == nullptr) throw NetworkException("the session has no named pipe");
    // Every local account may connect to the pipe. Connections wait side by side until one names the
    // session, each for sessidtimeout seconds at most, so that one that says nothing delays nobody.
    const std::string greeting = std::string(kSessionIdPrompt) + protocol::kLineEnd;
    const int namingSeconds = context()->config()->sessionIdSeconds();
    const auto lineLimit = static_cast<std::size_t>(context()->config()->lineLimit());
    std::optional<ServerFifo::ClientLine> line;
    for (;;) {
      int left = context()->idleSecondsLeft(seconds);
      if (left < 0) break;
      if (!isPublic) {
        line = fifo->nextLine(left, greeting, namingSeconds, lineLimit);
        break;
      }
      line = fifo->nextLine(
          left == 0 ? Context::kDispatcherCheckSeconds : std::min(left, Context::kDispatcherCheckSeconds),
          greeting, namingSeconds, lineLimit);
      if (line) break;
      if (context()->process() != nullptr && context()->process()->parentHasEnded()) {
        // The pool that handed this session out is gone with its dispatcher; nobody would be given it.
        debug("WaitSessionIdStatus::the dispatcher has ended\n");
        errorLog("The dispatcher has ended; the public session ends.");
        return nullptr;
      }
    }
    if (!line) {
      if (isPublic) {
        debug("WaitSessionIdStatus::public session idle\n");
        context()->BusyTimeoutOccured();
      }
      context()->TimeoutOccured();
    }
    if (line->tooLong) {
      // Said before the connection goes, so that the log holds it once the client sees its end.
      context()->reportLineTooLong();
      fifo->drop(line->client);
      return std::make_unique<WaitSessionIdStatus>(context(), nullptr);
    }
    String command(line->text.c_str());
    debugLine(command);
    if (isCommand(command, protocol::kSessionCommand) && acceptsSession(command)) {
      serve(fifo->take(line->client, Context::kHeldAnswerBytes));
      context()->requestNamedSession();
      return std::make_unique<WaitExecOrLogoutStatus>(context(), nullptr);
    }
    // Only its owner, who names a private session with its key first, may end it.
    if (isCommand(command, protocol::kExitCommand) && isPublic) {
      serve(fifo->take(line->client, Context::kHeldAnswerBytes));
      return std::make_unique<ProceedEndStatus>(context(), nullptr);
    }
    fifo->answer(line->client, std::string(kCannotUse) + protocol::kLineEnd);
    return std::make_unique<WaitSessionIdStatus>(context(), nullptr);
  } catch (const TimeoutException&) {
    debug("TimeoutException occurred\n");
    try {
      logTimeout("Logout:timeout");
    } catch (const Exception&) {
      // The session ends by its timeout whether or not the logs take the record.
    }
    return nullptr;
  } catch (const NetworkException&) {
    debug("NetworkException occured\n");
    // The client of an earlier request has gone; the error page is for the logs only.
    context()->deleteStream();
    context()->setErrorInfo(std::make_unique<ErrorInfo>(ErrorCode::CannotAcceptFifo, nullptr));
    return std::make_unique<ProceedGMSGStatus>(context(), nullptr);
  } catch (const Exception&) {
    return fail(ErrorCode::SyntaxError, nullptr, kSyntaxErrorShort);
  }
}

void WaitSessionIdStatus::serve(std::unique_ptr<FifoStream> client) {
  debug("WaitSessionIdStatus::serve\n");
  context()->setStream(std::move(client));
  context()->setBusyTime(-1);
}

bool WaitSessionIdStatus::acceptsSession(const String& line) {
  String id(context()->processId());
  static const Regexp sessionWithKey("^SESS[ \t]+([0-9]+)[ \t]+([^ \t]+)$");
  static const Regexp sessionOnly("^SESS[ \t]+([0-9]+)$");
  std::unique_ptr<RegexpMatch> withKey = sessionWithKey.match(line);
  if (context()->sessionKind() == Context::Public) {
    // A public session is anybody's: its id is enough, and a key that comes along is ignored.
    std::unique_ptr<RegexpMatch> plain = sessionOnly.match(line);
    RegexpMatch* match = plain ? plain.get() : withKey.get();
    return match != nullptr && id.equals(match->get(0));
  }
  // A private session's id can be guessed and is reused by later processes: its key must come along.
  if (!withKey) return false;
  bool idMatches = id.equals(withKey->get(0));
  bool keyMatches = SessionKey::matches(context()->sessionKey(), withKey->get(1));
  return idMatches && keyMatches;
}

std::unique_ptr<Status> WaitExecOrLogoutStatus::run() {
  debug("WaitExecOrLogoutStatus::run\n");
  reply(kInputCommand);
  std::unique_ptr<String> line = context()->readLine();
  if (!line) return std::make_unique<WaitClientRequestStatus>(context(), nullptr);
  debugLine(*line);

  if (isCommand(*line, protocol::kLogoutCommand)) {
    if (context()->sessionKind() == Context::Public) return refuseLogout();
    try {
      doneLogout(*line);
    } catch (const LogoutCommandFormatException& e) {
      String text(e.name());
      debug(text.append("\n"));
      context()->setErrorInfo(std::make_unique<ErrorInfo>(ErrorCode::SyntaxError, nullptr));
      return std::make_unique<ProceedGMSGStatus>(context(), kCannotUse);
    }
    return std::make_unique<WaitDoneForLogoutStatus>(context(), nullptr);
  }
  if (isCommand(*line, protocol::kExecuteCommand)) {
    changeNoteForGet();
    return std::make_unique<WaitDoneStatus>(context(), nullptr);
  }
  if (isCommand(*line, protocol::kExitCommand)) return nullptr;
  return std::make_unique<WaitExecOrLogoutStatus>(context(), kCannotUse);
}

std::unique_ptr<Status> WaitExecOrLogoutStatus::refuseLogout() {
  // A public session serves every visitor and only the pool replaces it; a request that names it by its
  // bare id must not end it for all of them. The front end gets the refusal and an error page, as for a
  // logout it cannot make, and the session goes on.
  debug("WaitExecOrLogoutStatus::refuseLogout\n");
  reply(kCannotUse);
  ErrorInfo error(ErrorCode::SyntaxError, nullptr);
  context()->writeLine(error.page());
  context()->deleteStream();
  return std::make_unique<WaitClientRequestStatus>(context(), nullptr);
}

void WaitExecOrLogoutStatus::doneLogout(const String& line) {
  debug("WaitExecOrLogoutStatus::doneLogout\n");
  changeNoteForLogout();
  if (Regexp("^LGOT[ \t]*$").match(line)) {
    debug("LGOT only\n");
    return;
  }
  std::unique_ptr<RegexpMatch> match = Regexp("^LGOT[ \t]+([^ \t]+)$").match(line);
  if (!match) throw LogoutCommandFormatException();
  static_cast<NoteForLogout*>(context()->note())->setLogoutPage(match->get(0));
  debug("set logoutpage\n");
  String text("LGOT ");
  debug(text.append(match->get(0)).append("\n"));
}

void WaitExecOrLogoutStatus::changeNoteForLogout() {
  debug("WaitExecOrLogoutStatus::changeNoteForLogout\n");
  context()->setNote(nullptr);
  context()->setNote(std::make_unique<NoteForLogout>(context()));
}

void WaitExecOrLogoutStatus::changeNoteForGet() {
  debug("WaitExecOrLogoutStatus::changeNoteForGet\n");
  context()->setNote(nullptr);
  context()->setNote(std::make_unique<NoteForGet>(context()));
}

std::unique_ptr<Status> RequestVariableStatus::run() {
  reply(kDefineVariables);
  if (debugs()) {
    String text(className());
    debug(text.append("::run\n"));
  }
  std::unique_ptr<String> line = context()->readLine();
  if (!line) return std::make_unique<WaitClientRequestStatus>(context(), nullptr);
  debugLine(*line);

  if (isCommand(*line, protocol::kDoneCommand)) return proceed();
  if (isCommand(*line, protocol::kSystemVariableCommand)) {
    setSystemVariable(*line);
    return again(nullptr);
  }
  if (isCommand(*line, protocol::kUserVariableCommand)) {
    setUserVariable(*line);
    return again(nullptr);
  }
  if (isCommand(*line, protocol::kExitCommand)) return nullptr;
  return again(kCannotUse);
}

void RequestVariableStatus::setSystemVariable(const String& line) {
  if (debugs()) {
    String text(className());
    debug(text.append("::setSystemVariable\n"));
  }
  std::unique_ptr<Variable> variable =
      readVariable(line, protocol::kSystemVariableCommand, systemPrompt(), "SVAR xxx xxx\n", "SVAR xxx\n");
  if (variable) storeSystemVariable(*variable->name, *variable->value);
}

void RequestVariableStatus::setUserVariable(const String& line) {
  std::unique_ptr<Variable> variable =
      readVariable(line, protocol::kUserVariableCommand, userPrompt(), "UVAR xxx xxx\n", nullptr);
  if (!variable) return;
  String name("wit_");
  storeUserVariable(name.append(*variable->name), *variable->value);
}

void WaitDoneStatus::storeSystemVariable(const String& name, const String& value) {
  if (auto* note = dynamic_cast<NoteForGet*>(context()->note())) note->putRequestVariable(name.text(), value);
}

void WaitDoneStatus::storeUserVariable(const String& name, const String& value) {
  if (auto* note = dynamic_cast<NoteForGet*>(context()->note())) note->addGetUserVariable(name.text(), value);
}

std::unique_ptr<Status> WaitDoneStatus::again(const char* pendingReply) {
  return std::make_unique<WaitDoneStatus>(context(), pendingReply);
}

std::unique_ptr<Status> WaitDoneStatus::proceed() { return newProceedGetStatus(context()); }

void WaitDoneForLogoutStatus::storeSystemVariable(const String& name, const String& value) {
  if (auto* note = dynamic_cast<NoteForLogout*>(context()->note()))
    note->putSystemVariable(name.text(), value);
}

void WaitDoneForLogoutStatus::storeUserVariable(const String& name, const String& value) {
  if (auto* note = dynamic_cast<NoteForLogout*>(context()->note())) note->addUserVariable(name.text(), value);
}

std::unique_ptr<Status> WaitDoneForLogoutStatus::again(const char* pendingReply) {
  return std::make_unique<WaitDoneForLogoutStatus>(context(), pendingReply);
}

std::unique_ptr<Status> WaitDoneForLogoutStatus::proceed() { return newProceedLogoutStatus(context()); }
