// Where the dialogue hands over to the processing of a login, a get or a logout. This server is built
// without the database processing: each hand-over fails like an unexpected failure of the dialogue, so that
// the front end fetches an error page and the session ends.
#include "connd/ProcessingStates.h"

#include "connd/Context.h"
#include "connd/ErrorInfo.h"
#include "connd/ErrorStates.h"
#include "connd/Status.h"

namespace {

std::unique_ptr<Status> withoutProcessing(Context* context) {
  context->debug("no database processing in this server\n");
  context->setErrorInfo(std::make_unique<ErrorInfo>(3002, nullptr));
  return std::make_unique<WaitGetMessageStatus>(context, Status::kSyntaxErrorShort);
}

}  // namespace

std::unique_ptr<Status> newProceedLoginStatus(Context* context) { return withoutProcessing(context); }

std::unique_ptr<Status> newProceedGetStatus(Context* context) { return withoutProcessing(context); }

std::unique_ptr<Status> newProceedLogoutStatus(Context* context) { return withoutProcessing(context); }
