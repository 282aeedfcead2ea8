// The table of the request variables that are system variables: the prefix and a system variable's name.
#include "frontend/RequestVariables.h"

#include <cstring>

#include "lib/Protocol.h"
#include "lib/String.h"

namespace {

struct SystemVariable {
  const char* name;
  bool forPlugin;
};

constexpr SystemVariable kSystemVariables[] = {
    {protocol::kEnvironmentVariable, true}, {protocol::kUseridVariable, true},
    {protocol::kPasswdVariable, true},      {protocol::kHtmlVariable, true},
    {protocol::kUrlPathVariable, false},    {protocol::kTemplateVariable, true},
    {protocol::kOidVariable, true},         {protocol::kCtypeVariable, true},
    {protocol::kSessionVariable, true},     {protocol::kActionVariable, true},
    {protocol::kFileNameVariable, true},    {protocol::kContentVariable, true},
};

// The system variable of requestName, the prefix and the rest compared in mode; only those for the plug-in
// when pluginOnly is set.
const char* systemNameOf(const char* requestName, int mode, bool pluginOnly) {
  String name(requestName);
  if (!name.startsWith(protocol::kRequestVariablePrefix, mode)) return nullptr;
  std::unique_ptr<String> rest =
      name.substring(static_cast<int>(std::strlen(protocol::kRequestVariablePrefix)));
  for (const SystemVariable& variable : kSystemVariables) {
    if ((variable.forPlugin || !pluginOnly) && rest->equals(variable.name, mode)) return variable.name;
  }
  return nullptr;
}

}  // namespace

const char* RequestVariables::cgiSystemName(const char* requestName) {
  return systemNameOf(requestName, String::IgnoreCase, false);
}

const char* RequestVariables::pluginSystemName(const char* requestName) {
  return systemNameOf(requestName, String::CaseSensitive, true);
}
