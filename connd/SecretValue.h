// Which request variables hold a password or another credential, whose value no log may show, and what a log
// shows in its place. A form field of that name reaches the server as the system variable of a login, or,
// without the request variables' prefix, as a user variable that becomes the session variable "wit_" + its
// name.
#ifndef MORVANE_CONND_SECRETVALUE_H_
#define MORVANE_CONND_SECRETVALUE_H_

namespace SecretValue {

inline constexpr const char* kMask = "********";

// True for "passwd", for the browser's cookies ("cookie", which the plug-in passes on) and for the names of
// the request headers that carry credentials ("authorization", and any name holding "token" or "secret"),
// each also after "wit_", in any letter case.
bool isSecretName(const char* name);

}  // namespace SecretValue

#endif  // MORVANE_CONND_SECRETVALUE_H_
