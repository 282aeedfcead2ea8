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

constexpr const char* kCookieHeader = "Cookie";
constexpr const char* kCookieVariable = "cookie";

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

void RequestVariables::handOver(const PropertyList<List<String>>& variables, RequestInfo& request,
                                const char* (*systemNameOf)(const char*)) {
  std::unique_ptr<List<const char>> names = variables.keys();
  for (bool more = names->first(); more; more = names->next()) {
    const char* name = names->current();
    List<String>* values = variables.get(name);
    if (const char* systemName = systemNameOf(name)) {
      if (values->first()) request.setSystemVar(systemName, *values->current());
      continue;
    }
    for (bool value = values->first(); value; value = values->next())
      request.addUserVar(name, *values->current());
  }
}

const char* RequestVariables::cgiSystemName(const char* requestName) {
  return systemNameOf(requestName, String::IgnoreCase, false);
}

const char* RequestVariables::pluginSystemName(const char* requestName) {
  // The browser's cookies go to the server as a system variable of their own.
  if (String(requestName).equals(kCookieHeader, String::IgnoreCase)) return kCookieVariable;
  return systemNameOf(requestName, String::CaseSensitive, true);
}
