// Database sessions.
#include "zdb/Session.h"

#include "zdb/ZstInterpreter.h"

namespace zdb {

// Ties a database to a user, passes statement texts to runZst and rolls back a still open
// transaction on destruction.
Session::Session(std::shared_ptr<Database> db, std::string user)
    : db_(std::move(db)), user_(std::move(user)) {}

Session::~Session() {
  if (transaction_ != Transaction::None) db_->rollback();
}

void Session::execute(const std::string& text) { runZst(*this, text); }

}  // namespace zdb
