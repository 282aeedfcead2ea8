// The names of the variables that hold a password.
#include "connd/SecretValue.h"

#include <strings.h>

#include <cstring>

#include "lib/Protocol.h"

bool SecretValue::isSecretName(const char* name) {
  if (name == nullptr) return false;
  constexpr const char* kUserPrefix = "wit_";
  if (strncasecmp(name, kUserPrefix, std::strlen(kUserPrefix)) == 0) name += std::strlen(kUserPrefix);
  return strcasecmp(name, protocol::kPasswdVariable) == 0;
}
