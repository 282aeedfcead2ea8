// The one exception type inside the object database: a client-interface error code and a text for the user.
#ifndef MORVANE_ZDB_ERROR_H
#define MORVANE_ZDB_ERROR_H

#include <stdexcept>
#include <string>

namespace zdb {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// The text of every refused login (ZDB_E_ACCOUNT): it never says whether the user or the password was wrong,
// nor why an account of the server may not log in.
inline constexpr char kLoginRefused[] = "Login refused: unknown user or wrong password.";

}  // namespace zdb

#endif  // MORVANE_ZDB_ERROR_H
