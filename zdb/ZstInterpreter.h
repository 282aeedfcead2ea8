// Runs ZST statement texts in a session.
//
// A text runs as a unit: when any of its statements fails, the session's variables, the stored objects and
// the transaction state are as they were before the text. Transaction.start() may only open a text and
// Transaction.end() or Transaction.rollback() only close one, so that a text never has to take back a commit.
#ifndef MORVANE_ZDB_ZSTINTERPRETER_H
#define MORVANE_ZDB_ZSTINTERPRETER_H

#include <string>

#include "zdb/Session.h"

namespace zdb {

// Throws Error with the code and text that the client interface reports.
void runZst(Session& session, const std::string& text);

}  // namespace zdb

#endif  // MORVANE_ZDB_ZSTINTERPRETER_H
