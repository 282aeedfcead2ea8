// The three states of the login dialogue.
#include "connd/LoginDialogue.h"

#include "connd/Context.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorInfo.h"
#include "connd/ErrorStates.h"
#include "connd/HttpInfo.h"
#include "connd/Note.h"
#include "connd/ProcessingStates.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/LogInfo.h"
#include "lib/Protocol.h"
#include "lib/Regexp.h"
#include "lib/SettingTable.h"
#include "lib/System.h"

namespace {

constexpr const char* kNoSuchConfig = "432 No such config-file.";
constexpr const char* kConfigError = "433 Config-file error.";
constexpr const char* kEventSource = "Morvane";

// Dereferences text, so callers test for null first.
bool isEmpty(const String* text) { return text->length() == 0; }

}  // namespace

std::unique_ptr<Status> WaitLoginStatus::run() {
  debug("WaitLoginStatus::run\n");
  reply(kGreeting);
  std::unique_ptr<String> line = context()->readLine();
  if (!line) return nullptr;
  debugLine(*line);

  if (isCommand(*line, protocol::kLoginCommand)) {
    const char* failure = nullptr;
    // An error left from an earlier step would otherwise pass the null test below and be shown for
    // this attempt.
    context()->setErrorInfo(nullptr);
    try {
      loadEnvironment(*line);
      checkOption();
    } catch (const FileNotFoundException&) {
      failure = kNoSuchConfig;
    } catch (const CannotOpenFileException&) {
      failure = kConfigError;
    } catch (const ConfigOptionItemException&) {
      failure = kConfigError;
    } catch (const CannotOpenLogFileException&) {
      // The client gets the general syntax error reply, but the stored 3005 or 3007 stays for
      // "GMSG" to show.
      failure = kSyntaxError;
    } catch (const Exception&) {
      // An unforeseen exception may come after some other error was stored; clearing it lets the
      // general one below take its place.
      context()->setErrorInfo(nullptr);
      failure = kSyntaxError;
    }
    if (failure != nullptr) {
      // Every failure leaves an error for "GMSG"; one that stored none of its own gets the general one.
      if (context()->errorInfo() == nullptr)
        context()->setErrorInfo(std::make_unique<ErrorInfo>(ErrorCode::SyntaxError, nullptr));
      return std::make_unique<WaitGetMessageStatus>(context(), failure);
    }
    Config* config = context()->config();
    // The environment's account counts only when it has both a user id and a password; with one of
    // them missing, the next state starts with the 331 reply.
    bool publicAccount = config->userid() != nullptr && config->passwd() != nullptr;
    return std::make_unique<WaitUseridStatus>(context(),
                                              publicAccount ? nullptr : WaitUseridStatus::kUseridRequired);
  }
  if (isCommand(*line, protocol::kExitCommand)) return nullptr;
  return std::make_unique<WaitLoginStatus>(context(), kCannotUse);
}

// "LGIN" alone loads "default", "LGIN shop" loads "shop". A failure to find or open the
// environment is stored as error 3006 before it is thrown on, so run() keeps that error and only
// chooses the reply.
void WaitLoginStatus::loadEnvironment(const String& line) {
  String name("default");
  if (!Regexp("^LGIN[ \t]*$").match(line)) {
    if (std::unique_ptr<RegexpMatch> match = Regexp("^LGIN[ \t]+([^ \t]+)$").match(line)) {
      name = String(match->get(0));
      String text("Wait LGIN run filename [");
      debug(text.append(name).append("]\n"));
    }
  }
  // The page says only that the environment failed; the log says which one, for the administrator.
  String logged("environment \"");
  logged.append(name).append("\"");
  try {
    context()->config()->load(name.text());
  } catch (const FileNotFoundException&) {
    setEnvironmentError(logged);
    throw;
  } catch (const CannotOpenFileException&) {
    setEnvironmentError(logged);
    throw;
  }
}

// For the environment "shop" the log line becomes: Failed to access the environment. (environment
// "shop"). The page leaves out the part in parentheses.
void WaitLoginStatus::setEnvironmentError(const String& environment) {
  auto error = std::make_unique<ErrorInfo>(ErrorCode::CannotAccessEnvironment, nullptr);
  error->setLogDetail(environment.text());
  context()->setErrorInfo(std::move(error));
  // No environment opened a log, so the error log of the server environment (applied before the named one)
  // takes the line; without it the line would go nowhere.
  openErrorLog();
}

// A missing and an empty file name both select the event log. The path is returned so that
// checkOption can name the file when the first write fails.
std::unique_ptr<String> WaitLoginStatus::openErrorLog() {
  Config* config = context()->config();
  LogInfo* logs = context()->logs();
  logs->setErrorLevel(config->errorloglevel());
  std::unique_ptr<String> errorlog;
  if (config->errorlog() != nullptr && !isEmpty(config->errorlog())) {
    errorlog = System::pathInLocation(config->errorlog()->text());
    logs->setErrorLog(errorlog->text());
  } else {
    logs->openEventLog(String(kEventSource));
  }
  return errorlog;
}

void WaitLoginStatus::checkOption() {
  debug("WaitLoginStatus::checkOption\n");
  Config* config = context()->config();
  LogInfo* logs = context()->logs();

  logs->setDebugLevel(config->debugloglevel());
  if (config->debugloglevel() > 0) {
    String path;
    if (config->debuglog() != nullptr) {
      path = *System::pathInLocation(config->debuglog()->text());
    } else {
      std::unique_ptr<String> location =
          config->location() ? std::make_unique<String>(*config->location()) : System::location();
      path = *location;
      path.append(defaultBelowInstallation(setting(SettingId::Debuglog)));
    }
    logs->setDebugLog(path.text());
    try {
      logs->log(LogInfo::DebugLog, "start debug log\n", 1);
    } catch (const CannotOpenLogFileException&) {
      context()->setErrorInfo(std::make_unique<ErrorInfo>(ErrorCode::CannotOpenLog, path.text()));
      throw;
    }
  }

  logs->setAccessLevel(config->acsloglevel());
  std::unique_ptr<String> acslog;
  if (config->acslog() != nullptr && !isEmpty(config->acslog())) {
    acslog = System::pathInLocation(config->acslog()->text());
    logs->setAccessLog(acslog->text());
  } else {
    logs->openEventLog(String(kEventSource));
  }
  try {
    logs->log(LogInfo::AccessLog, "start access log\n", 1);
  } catch (const CannotOpenLogFileException&) {
    context()->setErrorInfo(
        std::make_unique<ErrorInfo>(ErrorCode::CannotOpenLog, acslog ? acslog->text() : nullptr));
    throw;
  }

  std::unique_ptr<String> errorlog = openErrorLog();
  try {
    errorLog("start error log");
  } catch (const CannotOpenLogFileException&) {
    debug("CannotOpenLogFileException error\n");
    context()->setErrorInfo(
        std::make_unique<ErrorInfo>(ErrorCode::CannotOpenErrorLog, errorlog ? errorlog->text() : nullptr));
    throw;
  }

  context()->decideSessionKind();
  int code = 0;
  if (context()->sessionKind() == Context::Private && config->homepage() == nullptr) {
    code = ErrorCode::HomepageNotSpecified;
  } else if (context()->sessionKind() == Context::Private && isEmpty(config->homepage())) {
    code = ErrorCode::HomepageIncorrect;
  } else if (config->dbname() == nullptr) {
    code = ErrorCode::DbnameNotSpecified;
  } else if (isEmpty(config->dbname())) {
    code = ErrorCode::DbnameIncorrect;
  } else if (config->dbenvfile() == nullptr) {
    code = ErrorCode::DbenvfileNotSpecified;
  } else if (isEmpty(config->dbenvfile())) {
    code = ErrorCode::DbenvfileIncorrect;
  }
  if (code != 0) {
    context()->setErrorInfo(std::make_unique<ErrorInfo>(code, nullptr));
    throw ConfigOptionItemException();
  }
}

std::unique_ptr<Status> WaitUseridStatus::run() {
  debug("WaitUseridStatus::run\n");
  reply(kUseridPrompt);
  std::unique_ptr<String> line = context()->readLine();
  if (!line) return nullptr;
  debugLine(*line);

  if (isCommand(*line, protocol::kUserCommand)) {
    try {
      doneUserid(*line);
    } catch (const UseridCommandFormatException&) {
      // doneUserid has already stored error 3026, so this goes straight to waiting for "GMSG" and
      // leaves that error in place.
      return std::make_unique<WaitGetMessageStatus>(context(), kCannotUse);
    } catch (const Exception&) {
      return fail(ErrorCode::SyntaxError, nullptr, kSyntaxErrorShort);
    }
    return std::make_unique<WaitDoneForLoginStatus>(context(), nullptr);
  }
  if (isCommand(*line, protocol::kExitCommand)) return nullptr;
  return fail(ErrorCode::SyntaxError, nullptr, kCannotUse);
}

// The user id ends at the first blank or tab, while the password takes the rest of the line,
// blanks included: "USER ann my pass" gives "ann" and "my pass". With "USER - -" neither is set in
// the note.
void WaitUseridStatus::doneUserid(const String& line) {
  debug("WaitUseridStatus::doneUserid\n");
  std::unique_ptr<RegexpMatch> match = Regexp("^USER[ \t]+([^ \t]+)[ \t]+([^ \t].*)$").match(line);
  if (!match) {
    context()->setErrorInfo(std::make_unique<ErrorInfo>(ErrorCode::LoginRefused, nullptr));
    throw UseridCommandFormatException();
  }
  auto note = std::make_unique<NoteForLogin>(context());
  if (!String(match->get(0)).equals("-")) note->setUserid(match->get(0));
  if (!String(match->get(1)).equals("-")) note->setPasswd(match->get(1));
  // Stored only once it is filled in; a malformed line throws earlier and leaves the context's
  // note as it was.
  context()->setNote(std::move(note));
}

// Each variable leads to a new state of this same class, so the collecting repeats until "DONE" or
// "EXIT". What was set so far lives in the context and survives the change of state, also after an
// unknown command.
std::unique_ptr<Status> WaitDoneForLoginStatus::run() {
  reply(kDefineVariables);
  std::unique_ptr<String> line = context()->readLine();
  if (!line) return nullptr;
  debugLine(*line);

  try {
    // Inside the try, so that an exception while the login processing is being set up is also
    // answered as a syntax error.
    if (isCommand(*line, protocol::kDoneCommand)) return newProceedLoginStatus(context());
    if (isCommand(*line, protocol::kSystemVariableCommand)) {
      setSystemVariable(*line);
      return std::make_unique<WaitDoneForLoginStatus>(context(), nullptr);
    }
    if (isCommand(*line, protocol::kUserVariableCommand)) {
      setUserVariable(*line);
      return std::make_unique<WaitDoneForLoginStatus>(context(), nullptr);
    }
    // Leaves through ProceedEndStatus, which ends a database session if the context holds one.
    if (isCommand(*line, protocol::kExitCommand))
      return std::make_unique<ProceedEndStatus>(context(), nullptr);
    return std::make_unique<WaitDoneForLoginStatus>(context(), kCannotUse);
  } catch (const Exception&) {
    return fail(ErrorCode::SyntaxError, nullptr, kSyntaxErrorShort);
  }
}

void WaitDoneForLoginStatus::setSystemVariable(const String& line) {
  std::unique_ptr<Variable> variable =
      readVariable(line, protocol::kSystemVariableCommand, kValuePrompt, nullptr, nullptr);
  if (!variable) return;
  // Only these system variables matter for a login; any other is read and forgotten.
  if (variable->name->equals(protocol::kServerUrlVariable)) {
    context()->httpInfo()->setServerUrl(variable->value->text());
  } else if (variable->name->equals(protocol::kClientNameVariable)) {
    context()->httpInfo()->setClientName(variable->value->text());
  } else if (variable->name->equals(protocol::kClientAddressVariable)) {
    context()->httpInfo()->setClientAddress(variable->value->text());
  }
}

void WaitDoneForLoginStatus::setUserVariable(const String& line) {
  std::unique_ptr<Variable> variable =
      readVariable(line, protocol::kUserVariableCommand, kValuePrompt, nullptr, nullptr);
  if (!variable) return;
  // User variables belong to the login note that doneUserid made; without a note the variable is
  // dropped.
  if (Note* note = context()->note()) note->addUserVariable(variable->name->text(), *variable->value);
}
