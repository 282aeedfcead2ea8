// The processing of a get, from the 150 reply to the end of the answer.
#include "connd/ProceedGet.h"

#include <optional>
#include <string>

#include "connd/Context.h"
#include "connd/DataBaseManager.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorReport.h"
#include "connd/ErrorStates.h"
#include "connd/HeaderLines.h"
#include "connd/Note.h"
#include "connd/RequestDialogue.h"
#include "lib/Protocol.h"
#include "lib/ServerFifo.h"

namespace {

// The access-log level of every get record.
constexpr int kGetLevel = 2;

// Missing and empty strings both come back as null, so the branches in runRequest need to test
// only the pointer. A non-null result is the caller's own string, not a copy.
const String* given(const String* value) { return value != nullptr && value->length() > 0 ? value : nullptr; }

// An absent variable gives nullopt, while one sent with an empty value gives an empty string;
// unlike given(), this keeps the two apart.
std::optional<std::string> header(const NoteForGet& note, const char* variable) {
  const String* value = note.requestVariable(variable);
  if (value == nullptr) return std::nullopt;
  return std::string(value->text());
}

// The conditions are copied as raw text and not parsed here. A missing method variable counts as a
// request for the full answer, not headers only.
MediaRequest mediaRequestOf(const NoteForGet& note) {
  MediaRequest request;
  request.conditions.range = header(note, protocol::kHttpRangeVariable);
  request.conditions.ifRange = header(note, protocol::kHttpIfRangeVariable);
  request.conditions.ifNoneMatch = header(note, protocol::kHttpIfNoneMatchVariable);
  request.conditions.ifModifiedSince = header(note, protocol::kHttpIfModifiedSinceVariable);
  const String* method = note.requestVariable(protocol::kHttpMethodVariable);
  request.headOnly = method != nullptr && method->equals(protocol::kHeadMethod);
  return request;
}

// Pairs the name an exception reports with the error code for the client. Matching is by that
// name, not by C++ type.
struct ListedError {
  const char* name;
  int code;
};

// The database failures that are the request's fault, not the session's: they keep the session.
constexpr ListedError kListedErrors[] = {
    {"SpecifiedOidErrorException", ErrorCode::OidNotFound},
    {"SpecifiedOidNotMediaException", ErrorCode::OidNotMedia},
    {"TemplateDataNotExistException", ErrorCode::TemplateNotFound},
    {"TemplateAccessDeniedException", ErrorCode::TemplateAccessDenied},
    {"TemplateConstructException", ErrorCode::TemplateConstructError},
    {"CannotDisplayTemplateDataException", ErrorCode::CannotDisplayTemplate},
    {"CannotDisplayMediaDataException", ErrorCode::CannotDisplayMedia},
};

}  // namespace

// Searches the table in order for an exact name. Zero means "not listed", so every listed code
// must be nonzero for handleDataBaseException to recognise it.
int ProceedGetStatus::listedErrorCode(const char* exceptionName) {
  for (const ListedError& listed : kListedErrors) {
    if (String(exceptionName).equals(listed.name)) return listed.code;
  }
  return 0;
}

// Turns the way accessDB ended into the next state: a logout abort ends the session through
// ProceedEndStatus, a plain DataBaseException returns null, and everything else waits for the next
// request. The client's stream is deleted on every one of these paths.
std::unique_ptr<Status> ProceedGetStatus::run() {
  debug("ProceedGetStatus::run\n");
  reply(kSending);
  reply(kFollowing);
  try {
    accessDB();
  } catch (const AbortLogoutException&) {
    debug("ProceedGetStatus logout exception\n");
    context()->deleteStream();
    context()->setServerFifo(nullptr);
    return std::make_unique<ProceedEndStatus>(context(), nullptr);
  } catch (const Exception& e) {
    String text("exception name[");
    debug(text.append(e.name()).append("]\n"));
    context()->deleteStream();
    // The reported name decides here, not the type: a failure that reports a listed name such as
    // TemplateDataNotExistException was also caught as an Exception, but it keeps the session.
    if (String(e.name()).equals("DataBaseException")) return nullptr;
    return std::make_unique<WaitClientRequestStatus>(context(), nullptr);
  }
  context()->deleteStream();
  return std::make_unique<WaitClientRequestStatus>(context(), nullptr);
}

// Runs the request and gives each kind of failure its access record and cleanup, then rethrows so
// that run() can choose the next state. The specific handlers must stay before the one for
// Exception, which would otherwise take their cases.
void ProceedGetStatus::accessDB() {
  debug("ProceedGetStatus::accessDB\n");
  auto* note = dynamic_cast<NoteForGet*>(context()->note());
  DataBaseManager* manager = context()->dataBaseManager();
  if (note == nullptr || manager == nullptr)
    throw Exception("a get without its request or its database session");
  // Both members point into the note's strings, so the note must stay in the context until the
  // last recordText call.
  template_ = given(note->templateName());
  oid_ = given(note->oid());
  try {
    runRequest(note);
  } catch (const ZdbGetParameterException&) {
    // This exception comes from runRequest before a transaction is started or a variable defined,
    // so there is nothing to undo.
    accessLog("Get:error(parameter)", nullptr, kGetLevel);
    throw;
  } catch (const AbortLogoutException&) {
    manager->undefineUserVariable();
    accessLog("Get:abort(logout)", recordText()->text(), kGetLevel);
    throw;
  } catch (const AbortKeepException&) {
    manager->undefineUserVariable();
    accessLog("Get:abort(keep)", recordText()->text(), kGetLevel);
    throw;
  } catch (const DataBaseException& e) {
    handleDataBaseException(e);
    throw;
  } catch (const Exception&) {
    accessLog("Get:error", nullptr, kGetLevel);
    manager->undefineUserVariable();
    manager->execute("Transaction.end();");
    throw;
  }
}

// The template wins over everything else: with a template, oid "12" and a ctype all given, the
// template is applied to object 12 and the ctype is ignored. Without a template, an oid needs a
// ctype, and the last two branches report what is missing.
void ProceedGetStatus::runRequest(NoteForGet* note) {
  DataBaseManager* manager = context()->dataBaseManager();
  const String* ctype = given(note->ctype());
  if (template_ != nullptr) {
    if (debugs()) {
      String text("template name [");
      debug(text.append(*template_).append("]\n"));
    }
    debug(oid_ != nullptr ? "accessDB :: get template & oid\n" : "accessDB :: get template\n");
    startTransaction("Transaction.start();");
    // The variables must exist before the template is printed and are removed again inside the
    // same transaction. If printing throws, accessDB's handlers do the removal.
    manager->defineUserVariable(note->getUserVariables());
    manager->printTemplate(template_, oid_);
    manager->undefineUserVariable();
    manager->execute("Transaction.end();");
    accessLog("Get:ok", recordText()->text(), kGetLevel);
  } else if (oid_ != nullptr && ctype != nullptr) {
    // Set before the first call that can fail, so that the record of a failed or aborted get also
    // names a media object.
    media_ = true;
    debug("get ctype & oid\n");
    startTransaction("Transaction.start(READONLY);");
    // The conditions and the headers-only flag must reach the manager before printMedia produces
    // the answer.
    manager->setMediaRequest(mediaRequestOf(*note));
    manager->printMedia(ctype, oid_);
    manager->execute("Transaction.end();");
    accessLog("Get:ok", recordText()->text(), kGetLevel);
  } else if (oid_ != nullptr) {
    debug("get error. ctype not specified.\n");
    // The error is reported before the throw, because accessDB's handler for this exception only
    // writes the access record.
    reportError(*this, ErrorCode::CtypeNotSpecified);
    throw ZdbGetParameterException();
  } else {
    debug("get oid not specified.\n");
    reportError(*this, ErrorCode::OidNotSpecified);
    throw ZdbGetParameterException();
  }
}

void ProceedGetStatus::startTransaction(const char* statement) {
  DataBaseManager* manager = context()->dataBaseManager();
  if (manager->execute(statement) == 0) return;
  // The error has to be read from the database first; errorMessage then hands out its text, which
  // may be null.
  manager->readError();
  const String* message = manager->errorMessage();
  throw DataBaseException(message != nullptr ? message->text() : nullptr);
}

void ProceedGetStatus::handleDataBaseException(const DataBaseException& e) {
  DataBaseManager* manager = context()->dataBaseManager();
  // The record goes first, before anything more is sent.
  accessLog("Get:error(database)", nullptr, kGetLevel);
  // A nonzero code means the request was at fault: the transaction ends normally and the cookies
  // stay valid. Any other failure expires the cookies and rolls back.
  if (int code = listedErrorCode(e.name())) {
    // The catalogue's text names neither the template nor the object; the error log line does.
    reportError(*this, code, recordText()->text());
    manager->undefineUserVariable();
    manager->execute("Transaction.end();");
    return;
  }
  // The expiring cookies are header lines, so they must be sent before the error text.
  terminate();
  if (const String* message = manager->errorMessage()) reportError(*this, message->text());
  manager->execute("Transaction.rollback();");
}

void ProceedGetStatus::terminate() {
  debug("ProceedGetStatus::terminate\n");
  reply(HeaderLines::sessionCookie("0", false)->text());
  reply(HeaderLines::expiredKeyCookie(false)->text());
}

// A template "tm/menu" with oid "12" gives "template=tm/menu oid=12", and a media get of the same
// object gives "media=12". With no template and no media flag the text is just "template=".
std::unique_ptr<String> ProceedGetStatus::recordText() const {
  auto text = std::make_unique<String>();
  if (media_) {
    text->append("media=").append(oid_ != nullptr ? oid_->text() : "<NULL>");
    return text;
  }
  text->append("template=").append(template_ != nullptr ? template_->text() : "");
  if (oid_ != nullptr) text->append(" oid=").append(*oid_);
  return text;
}
