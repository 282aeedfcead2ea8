// The table of the request variables that are system variables.
#include "frontend/RequestVariables.h"

#include <cstring>

#include "lib/String.h"

namespace {

struct SystemVariable {
  const char* requestName;
  const char* systemName;
  bool forPlugin;
};

constexpr SystemVariable kSystemVariables[] = {
    {"WIT_env", "env", true},           {"WIT_userid", "userid", true}, {"WIT_passwd", "passwd", true},
    {"WIT_html", "html", true},         {"WIT_urlpath", "urlpath", false},
    {"WIT_template", "template", true}, {"WIT_oid", "oid", true},       {"WIT_ctype", "ctype", true},
    {"WIT_sc", "sc", true},             {"WIT_do", "do", true},         {"WIT_fn", "fn", true},
    {"WIT_content", "content", true},
};

}  // namespace

const char* RequestVariables::cgiSystemName(const char* requestName) {
  String name(requestName);
  for (const SystemVariable& variable : kSystemVariables) {
    if (name.equals(variable.requestName, String::IgnoreCase)) return variable.systemName;
  }
  return nullptr;
}

const char* RequestVariables::pluginSystemName(const char* requestName) {
  for (const SystemVariable& variable : kSystemVariables) {
    if (variable.forPlugin && std::strcmp(requestName, variable.requestName) == 0) return variable.systemName;
  }
  return nullptr;
}
