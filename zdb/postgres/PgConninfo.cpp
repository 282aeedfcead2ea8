// Checking conninfo texts with libpq's own parser.
#include "zdb/postgres/PgConninfo.h"

#include <libpq-fe.h>

#include <cstring>

namespace zdb {

// Both functions let libpq parse the text, walk the options it returns up to the entry whose
// keyword is null, and then free them; an option that the text does not set has a null val.
std::optional<std::string> conninfoProblem(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (options == nullptr) {
    std::string reason = error ? error : "out of memory";
    PQfreemem(error);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    return "libpq cannot read: " + reason;
  }
  std::optional<std::string> problem;
  for (PQconninfoOption* option = options; option->keyword != nullptr; option++) {
    if (option->val == nullptr) continue;
    if (std::strcmp(option->keyword, "user") == 0 || std::strcmp(option->keyword, "password") == 0 ||
        std::strcmp(option->keyword, "passfile") == 0) {
      // The keyword is copied into problem here because it belongs to options; the break leads on
      // to PQconninfoFree, which a return would skip.
      problem = std::string("names a ") + option->keyword +
                "; sessions log in with their own account and mvdb with the administrator's";
      break;
    }
  }
  PQconninfoFree(options);
  return problem;
}

std::string conninfoDatabase(const std::string& conninfo) {
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
  // An unreadable text gives the same empty answer as one without a dbname; conninfoProblem tells
  // the two apart.
  if (options == nullptr) return std::string();
  std::string name;
  for (PQconninfoOption* option = options; option->keyword != nullptr; option++) {
    if (option->val != nullptr && std::strcmp(option->keyword, "dbname") == 0) name = option->val;
  }
  PQconninfoFree(options);
  return name;
}

}  // namespace zdb
