// Where the dialogue hands over to the processing of a login, a get or a logout.
#include "connd/ProcessingStates.h"

#include "connd/ProceedGet.h"
#include "connd/ProceedLogin.h"
#include "connd/ProceedLogout.h"

std::unique_ptr<Status> newProceedLoginStatus(Context* context) {
  return std::make_unique<ProceedLoginStatus>(context, nullptr);
}

std::unique_ptr<Status> newProceedGetStatus(Context* context) {
  return std::make_unique<ProceedGetStatus>(context, nullptr);
}

std::unique_ptr<Status> newProceedLogoutStatus(Context* context) {
  return std::make_unique<ProceedLogoutStatus>(context, nullptr);
}
