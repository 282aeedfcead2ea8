// The database session itself: the account, opening and closing, running statements, reading session
// variables and the database's last error, and the debug lines of every step.
#include "connd/CAPIManager.h"

#include <algorithm>
#include <string>

#include "connd/Context.h"
#include "connd/DataBaseManagerFactory.h"
#include "connd/Note.h"
#include "connd/TemplateStatus.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/LogInfo.h"
#include "lib/SlotLock.h"
#include "lib/System.h"
#include "zdbclient.h"

namespace {

std::unique_ptr<DataBaseManager> newCAPIManager() { return std::make_unique<CAPIManager>(); }

// Initialising this constant is what registers the factory, so it happens during static
// initialisation and needs no call from elsewhere.
const bool kRegistered = registerManager(CAPIManager::kClassName, &newCAPIManager);

struct HolderFree {
  void operator()(zdbData* data) const { zdbFreeData(data); }
};
using Holder = std::unique_ptr<zdbData, HolderFree>;

struct MemoryRelease {
  void operator()(char* memory) const { System::release(memory); }
};
using Memory = std::unique_ptr<char, MemoryRelease>;

// The slots, below the installation folder, that bound the password checks of all its connection servers.
constexpr const char* kPasswordCheckSlots = "run/passwordcheck";

// Waits for one of slots password checks; null when the installation folder is unknown.
std::unique_ptr<SlotLock> holdPasswordCheckSlot(int slots) {
  std::unique_ptr<String> location = System::location();
  if (!location) return nullptr;
  return std::make_unique<SlotLock>(std::string(location->text()) + kPasswordCheckSlots, slots);
}

}  // namespace

// Reading the constant keeps it in use; the registration itself has already run by then.
CAPIManager::CAPIManager() { (void)kRegistered; }

CAPIManager::~CAPIManager() {
  // The result is dropped because a destructor has nobody to report to. After a failed start() or
  // a successful end(), started_ is 0 and nothing is closed twice.
  if (started_ != 0 && session_ != nullptr) zdbSesEnd(session_);
}

std::unique_ptr<String> CAPIManager::connectionSuffix() {
  std::unique_ptr<String> suffix = System::productValue(kConnectionSuffixValue);
  return suffix ? std::move(suffix) : std::make_unique<String>(kDefaultConnectionSuffix);
}

void CAPIManager::start() {
  log("CAPIManager::start", kLogText);
  try {
    // Must come first: it throws when the dbname or dbenvfile is missing, so the lines below can
    // use both without testing for null.
    resolveAccount();
    std::unique_ptr<String> dbenvfile = System::pathInLocation(context()->config()->dbenvfile()->text());
    Config* config = context()->config();
    zdbSetNetworkDeadlines(config->dbConnectSeconds(), config->dbStatementSeconds());
    // The slot bounds the hashing alone: a database server that checks the password itself over the network
    // must not hold it while it fails to answer, or it would hold every login of the machine with it.
    zdbSetPasswordCheckBrackets(&enterPasswordCheck, &leavePasswordCheck, this);
    int result =
        zdbSesStart(&session_, connectionName_->text(), user_->text(), password_->text(), dbenvfile->text());
    // Taken back before the result is looked at, so that the library keeps no pointer to this
    // manager on the failure path either.
    zdbSetPasswordCheckBrackets(nullptr, nullptr, nullptr);
    log("CAPI start", kLogText);
    if (result != 0) {
      // The error is therefore asked for with a null session, and neither end() nor the destructor
      // can close a session that never opened.
      session_ = nullptr;
      readError();
      // The database's own text moves into detail, so that errorText_ can hold the wording for the
      // page while the exception carries the reason.
      std::unique_ptr<String> detail = std::move(errorText_);
      // Why a database cannot be reached names its server, port and database: that is for the error log
      // (the exception's message), never for the page a stranger's login gets.
      errorText_ = std::make_unique<String>(errorCode_ == ZDB_E_OPEN ? kUnreachableText
                                            : detail                 ? detail->text()
                                                                     : kNoErrorText);
      if (errorCode_ == ZDB_E_ACCOUNT) throw AccountRefusedException(detail ? detail->text() : nullptr);
      throw CannotZdbSessionStartException(detail ? detail->text() : nullptr);
    }
    log("zdbSesStart ok!", kLogText);
    // Set only after success; end() and the destructor take it as the sign that session_ must be
    // closed.
    started_ = 1;
  } catch (const Exception& e) {
    log("CAPI exception", kLogText);
    log(e.name(), kLogText);
    throw;
  }
}

// The library calls this back with the pointer given in start(), which is the manager itself. The
// slot stays in passwordCheck_ until leavePasswordCheck() destroys it.
void CAPIManager::enterPasswordCheck(void* manager) {
  auto* self = static_cast<CAPIManager*>(manager);
  self->passwordCheck_ = holdPasswordCheckSlot(self->context()->config()->passwordCheckSlots());
  // Without a slot the check still goes ahead: a missing installation folder costs the bound, not
  // the login.
  if (!self->passwordCheck_ || !self->passwordCheck_->held()) {
    self->log("No password check slot can be held: the check runs unbounded", kLogText);
  }
}

void CAPIManager::leavePasswordCheck(void* manager) {
  static_cast<CAPIManager*>(manager)->passwordCheck_.reset();
}

// Fills the connection name, user and password, throwing at the first value that is missing. With
// the default suffix, the dbname "shop" becomes "shop::Zandrel/Zandrel".
void CAPIManager::resolveAccount() {
  Config* config = context()->config();
  if (config->dbname() == nullptr) throw NotSpecifiedDbnameException();
  connectionName_ = std::make_unique<String>(*config->dbname());
  connectionName_->append(*connectionSuffix());
  if (config->dbenvfile() == nullptr) throw NotSpecifiedDbenvfileException();

  // The cast gives null for a missing note or one of another kind, and the account then comes from
  // the configuration.
  const auto* login = dynamic_cast<const NoteForLogin*>(context()->note());
  // User and password are chosen separately, each falling back to the configuration when the note
  // lacks it.
  const String* user = login != nullptr && login->userid() != nullptr ? login->userid() : config->userid();
  if (user == nullptr) throw NotSpecifiedAccountException();
  user_ = std::make_unique<String>(*user);
  const String* password =
      login != nullptr && login->passwd() != nullptr ? login->passwd() : config->passwd();
  if (password == nullptr) throw NotSpecifiedAccountException();
  password_ = std::make_unique<String>(*password);
}

// The account and the pending removal statement go first, so they are gone even when closing
// fails. In that case the throw skips the resets of session_ and started_, which is what lets a
// later call try again. Without an open session this only clears the members.
void CAPIManager::end() {
  connectionName_.reset();
  user_.reset();
  password_.reset();
  pendingUndefine_.reset();
  if (started_ == 1) {
    if (zdbSesEnd(session_) != 0) {
      log("zdbSesEnd error!", kLogText);
      readError();
      throw CannotZdbSessionEndException(errorText_ ? errorText_->text() : nullptr);
    }
    log("zdbSesEnd ok!", kLogText);
    session_ = nullptr;
  }
  started_ = 0;
}

int CAPIManager::execute(const char* statement) { return execute(statement, statement); }

// The statement's failure comes back as a status, not as an exception, so a caller that cares must
// test it and then call readError(). The log line is written first and shows only the shown text.
int CAPIManager::execute(const char* statement, const char* shown) {
  try {
    log(shown, kLogStatement);
    return zdbExecZST(session_, statement, 0, 0);
  } catch (const Exception&) {
    interrupt();
    throw;
  }
}

// Asks twice: a one-byte probe learns the length, then a buffer of that size takes the text. If
// needed is 40, 41 zeroed bytes are allocated and passed, so the text stays terminated. A length
// of 1 or less is served by the probe itself.
void CAPIManager::readError() {
  errorText_.reset();
  try {
    int code = 0;
    int needed = 0;
    Memory probe(System::allocate(1));
    if (zdbGetError(session_, &code, probe.get(), 1, &needed) != 0) throw DataBaseException();
    Memory buffer = std::move(probe);
    if (needed > 1) {
      buffer.reset();
      buffer.reset(System::allocate(static_cast<std::size_t>(needed) + 1));
      std::fill(buffer.get(), buffer.get() + needed + 1, '\0');
      int other = 0;
      if (zdbGetError(session_, &code, buffer.get(), needed + 1, &other) != 0) throw DataBaseException();
    }
    errorCode_ = code;
    errorText_ = std::make_unique<String>(buffer.get());
  } catch (const Exception&) {
    errorText_ = std::make_unique<String>(kNoErrorText);
  }
}

// A stored -1 looks the same as a failed read. The checks here treat only 0 as a yes, so both
// count as a refusal.
int CAPIManager::getInteger(const char* name) {
  log("get integer", kLogText);
  Holder holder(zdbAllocData());
  // The order matters: the type is asked for only once the holder exists and has been filled.
  if (!holder || zdbGetVar(session_, name, holder.get()) != 0 ||
      zdbGetType(holder.get()) != ZDB_TYPE_INTEGER) {
    holder.reset();
    readError();
    return -1;
  }
  int value = zdbGetInt(holder.get());
  log("get integer ok end", kLogText);
  return value;
}

// Callers must compare with 0 instead of testing for truth, because the -1 of a failed read would
// count as true.
int CAPIManager::getBoolean(const char* name) {
  log("get boolean", kLogText);
  Holder holder(zdbAllocData());
  if (!holder || zdbGetVar(session_, name, holder.get()) != 0 ||
      zdbGetType(holder.get()) != ZDB_TYPE_BOOLEAN) {
    holder.reset();
    readError();
    return -1;
  }
  int value = zdbGetBool(holder.get());
  log("get boolean ok end", kLogText);
  return value;
}

void CAPIManager::log(const char* text, int kind) {
  // Without a context, or below debug level 1, nothing is written, so steps may log before a
  // context is there.
  if (context() == nullptr || !context()->logs()->debugs(1)) return;
  // One write, so that the line stays whole beside other processes' lines.
  String line(kind == kLogStatement ? "CAPI-ZST::[" : "CAPI::[");
  line.append(text != nullptr ? text : "<NULL>").append("]\n");
  context()->debug(line);
}

// Not the opposite of isPrivateSession(): without a context both are false.
bool CAPIManager::isPublicSession() const {
  return context() != nullptr && context()->sessionKind() == Context::Public;
}

bool CAPIManager::isPrivateSession() const {
  return context() != nullptr && context()->sessionKind() == Context::Private;
}
