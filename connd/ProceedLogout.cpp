// The processing of a logout, from the 150 reply to the logout page.
#include "connd/ProceedLogout.h"

#include "connd/Context.h"
#include "connd/DataBaseManager.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorReport.h"
#include "connd/HeaderLines.h"
#include "connd/HttpInfo.h"
#include "connd/Note.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FileInputStream.h"
#include "lib/Protocol.h"
#include "lib/ServerFifo.h"
#include "lib/System.h"

namespace {

constexpr const char* kFilePrefix = "file://";
constexpr int kFilePrefixLength = 7;

// Null, empty and unfit for a header line are all treated as "not given", so the caller can simply
// try its next choice.
const String* usable(const String* value) {
  return value != nullptr && value->length() > 0 && HeaderLines::isSafe(value) ? value : nullptr;
}

}  // namespace

ProceedLogoutStatus::~ProceedLogoutStatus() = default;

// The database session ends before the page is built, so the logout page is sent only if that
// worked. In each case the stream and the pipe are released and null is returned.
std::unique_ptr<Status> ProceedLogoutStatus::run() {
  reply(kProceeding);
  debug("ProceedLogoutStatus::run\n");
  reply(kLogoutPage);
  try {
    endProceed();
    setHeader();
    reply(header_->text());
    closeClient();
    accessLog("Logout:ok", nullptr, 1);
  } catch (const IOException&) {
    closeClient();
    accessLog("Logout:error(file)", nullptr, 1);
  } catch (const Exception& e) {
    String text(e.name());
    debug(text.append("\n"));
    reportError(*this, ErrorCode::CannotEndSession);
    closeClient();
  }
  return nullptr;
}

void ProceedLogoutStatus::closeClient() {
  context()->deleteStream();
  context()->setServerFifo(nullptr);
}

void ProceedLogoutStatus::endProceed() {
  debug("ProceedLogoutStatus::endProceed\n");
  DataBaseManager* manager = context()->dataBaseManager();
  // Without a manager there is no session to end, and the logout goes on to its page.
  if (manager == nullptr) return;
  // Removes the variable that the login defined with the user's name.
  manager->execute("undefVar wit_username;");
  try {
    manager->end();
    context()->setDataBaseManager(nullptr);
  } catch (const CannotZdbSessionEndException&) {
    debug("CannotZdbSessionEndException\n");
    // The message is read before the next line drops the manager that owns it; after that the
    // local pointer must not be used.
    if (const String* message = manager->errorMessage()) errorLog(message->text());
    context()->setDataBaseManager(nullptr);
    accessLog("Logout:error(database)", nullptr, 1);
    throw;
  } catch (const Exception&) {
    context()->setDataBaseManager(nullptr);
    accessLog("Logout:error(database)", nullptr, 1);
    throw;
  }
}

const String* ProceedLogoutStatus::logoutTarget() const {
  auto* note = dynamic_cast<NoteForLogout*>(context()->note());
  if (note == nullptr) return nullptr;
  // A page with a line break in it is passed over, and the url path is tried next. Null means that
  // neither can be used, and setHeader turns to the configuration.
  if (const String* page = usable(note->logoutPage())) return page;
  return usable(note->systemVariable(protocol::kUrlPathVariable));
}

void ProceedLogoutStatus::setHeader() {
  debug("ProceedLogoutStatus::setHeader\n");
  header_ = std::make_unique<String>();
  HeaderLines::appendPageHeader(*header_);
  header_->append(*HeaderLines::sessionCookie("logout"));
  header_->append(*HeaderLines::expiredKeyCookie());
  const String* serverUrl = HeaderLines::safeOrNull(context()->httpInfo()->serverUrl());

  // The request's own target comes first, then the configured logout page, then the built-in text.
  if (const String* target = logoutTarget()) {
    debug("WIT_html specified\n");
    HeaderLines::appendRedirect(*header_, serverUrl, *target);
    String text("logoutpage [");
    debug(text.append(*header_).append("]\n"));
    return;
  }
  const String* logoutpage = context()->config()->logoutpage();
  if (logoutpage != nullptr && logoutpage->length() > 0) {
    debug("logoutpage specified\n");
    if (logoutpage->startsWith(kFilePrefix, String::IgnoreCase)) {
      header_->append("\r\n\r\n");
      appendPageFile(logoutpage->substring(kFilePrefixLength)->text());
      return;
    }
    // The configured value becomes part of a header line, so a control character in it could break
    // the header. Such a value falls through to the built-in page.
    if (HeaderLines::isSafe(logoutpage)) {
      HeaderLines::appendRedirect(*header_, serverUrl, *logoutpage);
      return;
    }
    debug("logoutpage not used: it holds a control character\n");
  }
  debug("WIT_html & logoutpage don't specified\n");
  header_->append("\r\n").append(kLoggedOut);
}

void ProceedLogoutStatus::appendPageFile(const char* path) {
  std::unique_ptr<FileInputStream> file;
  try {
    // The path is resolved by pathInLocation, not opened as configured. If opening fails, the
    // error is reported here and the rethrow takes run to its file error branch.
    file = std::make_unique<FileInputStream>(System::pathInLocation(path)->text());
  } catch (const IOException&) {
    reportError(*this, ErrorCode::CannotAccessLogoutPage);
    throw;
  }
  while (std::unique_ptr<String> line = file->readLine(0)) header_->append(*line);
}
