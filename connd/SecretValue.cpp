// The names of the variables that hold a password or another credential.
#include "connd/SecretValue.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

#include "lib/Protocol.h"

bool SecretValue::isSecretName(const char* name) {
  if (name == nullptr) return false;
  constexpr const char* kUserPrefix = "wit_";
  if (strncasecmp(name, kUserPrefix, std::strlen(kUserPrefix)) == 0) name += std::strlen(kUserPrefix);
  for (const char* secret : {protocol::kPasswdVariable, "cookie", "authorization"}) {
    if (strcasecmp(name, secret) == 0) return true;
  }
  return strcasestr(name, "token") != nullptr || strcasestr(name, "secret") != nullptr;
}
