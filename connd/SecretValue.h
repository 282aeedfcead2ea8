// Which request variables hold a password, whose value no log may show, and what a log shows in its place.
// A form field of that name reaches the server as the system variable of a login, or, without the request
// variables' prefix, as a user variable that becomes the session variable "wit_" + its name.
#ifndef MORVANE_CONND_SECRETVALUE_H_
#define MORVANE_CONND_SECRETVALUE_H_

namespace SecretValue {

inline constexpr const char* kMask = "********";

// True for "passwd" and "wit_passwd", in any letter case.
bool isSecretName(const char* name);

}  // namespace SecretValue

#endif  // MORVANE_CONND_SECRETVALUE_H_
