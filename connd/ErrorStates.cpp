// Waiting for "GMSG", sending the error document, and ending the session.
#include "connd/ErrorStates.h"

#include "connd/Context.h"
#include "connd/DataBaseManager.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorInfo.h"
#include "lib/Exception.h"
#include "lib/Protocol.h"

std::unique_ptr<Status> WaitGetMessageStatus::run() {
  debug("WaitGetMessageStatus::run\n");
  reply(kSyntaxError);
  std::unique_ptr<String> line = context()->readLine();
  if (!line) return nullptr;
  debugLine(*line);
  if (isCommand(*line, protocol::kGetMessageCommand))
    return std::make_unique<ProceedGMSGStatus>(context(), nullptr);
  if (isCommand(*line, protocol::kExitCommand)) return nullptr;
  return std::make_unique<WaitGetMessageStatus>(context(), kCannotUse);
}

std::unique_ptr<Status> ProceedGMSGStatus::run() {
  // Without a client (a failed wait for the next request) the error only goes to the log.
  const bool hasClient = context()->stream() != nullptr;
  if (hasClient) reply(kSendingErrorPage);
  debug("ProceedGMSGStatus::run\n");
  if (context()->errorInfo() == nullptr)
    context()->setErrorInfo(std::make_unique<ErrorInfo>(ErrorCode::SyntaxError, nullptr));
  ErrorInfo* error = context()->errorInfo();
  if (hasClient) context()->writeLine(error->page());
  try {
    errorLog(error->logText()->text());
  } catch (const Exception&) {
    debug("ProceedGMSGStatus::run error\n");
  }
  context()->setErrorInfo(nullptr);
  context()->deleteStream();
  return std::make_unique<ProceedEndStatus>(context(), nullptr);
}

std::unique_ptr<Status> ProceedEndStatus::run() {
  // Taken out first, so that the manager is gone even when ending the session fails.
  if (std::unique_ptr<DataBaseManager> manager = context()->takeDataBaseManager()) {
    manager->execute("undefVar wit_username;");
    manager->end();
  }
  return nullptr;
}
