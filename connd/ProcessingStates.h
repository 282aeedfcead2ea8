// The states that do a request's database work and send its pages, created where the dialogue hands over
// to them: the login processing after the login's "DONE", the get and logout processing after a request's.
#ifndef MORVANE_CONND_PROCESSINGSTATES_H_
#define MORVANE_CONND_PROCESSINGSTATES_H_

#include <memory>

class Context;
class Status;

std::unique_ptr<Status> newProceedLoginStatus(Context* context);
std::unique_ptr<Status> newProceedGetStatus(Context* context);
std::unique_ptr<Status> newProceedLogoutStatus(Context* context);

#endif  // MORVANE_CONND_PROCESSINGSTATES_H_
