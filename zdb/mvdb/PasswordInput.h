// Reading a password for mvdb: from a terminal without echo, otherwise the first line of standard input. A
// password never comes from the command line, where every user of the machine could read it.
#ifndef MORVANE_ZDB_MVDB_PASSWORDINPUT_H
#define MORVANE_ZDB_MVDB_PASSWORDINPUT_H

#include <string>

namespace mvdb {

// On a terminal: prompts on standard error and, when confirm is set, asks a second time and compares. Throws
// zdb::Error(ZDB_E_ARGUMENT) when nothing is read, the two differ or the password is empty.
std::string readPassword(const std::string& prompt, bool confirm);

}  // namespace mvdb

#endif  // MORVANE_ZDB_MVDB_PASSWORDINPUT_H
