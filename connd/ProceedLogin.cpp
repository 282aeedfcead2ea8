// The processing of a login, from the 130 reply to the first page.
#include "connd/ProceedLogin.h"

#include <unistd.h>

#include <ctime>

#include "connd/CAPIManager.h"
#include "connd/Context.h"
#include "connd/DataBaseManagerFactory.h"
#include "connd/ErrorCodes.h"
#include "connd/ErrorReport.h"
#include "connd/HeaderLines.h"
#include "connd/HttpInfo.h"
#include "connd/Note.h"
#include "connd/RandomKey.h"
#include "connd/RequestDialogue.h"
#include "connd/StatementText.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/FileInputStream.h"
#include "lib/FileOutputStream.h"
#include "lib/ParentPeer.h"
#include "lib/Protocol.h"
#include "lib/ServerFifo.h"
#include "lib/System.h"

namespace {

// The failure memory below the installation folder, shared by all its connection servers.
constexpr const char* kFailureMemory = "run/loginfailures";
// The source name under which noteFailure opens the event log.
constexpr const char* kEventSource = "Morvane";

// A name a stranger chose, as a log line shows it: control characters cannot forge a line of their own.
std::string printable(const char* text) {
  // Each control byte becomes one '?', so "bob\nroot" is shown as "bob?root" and the length stays
  // the same. The cast matters where char is signed: without it, bytes from 0x80 up would be
  // negative and be replaced too.
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < ' ' || c == '\x7f') c = '?';
  }
  return shown;
}

constexpr const char* kFilePrefix = "file://";
// Must equal the length of kFilePrefix, since setHeader cuts exactly this many characters off the
// home page.
constexpr int kFilePrefixLength = 7;

}  // namespace

ProceedLoginStatus::~ProceedLoginStatus() = default;

// Both replies go out before any work is done, so a later failure reaches the client as the
// content of the promised page. Only a complete login returns a next state; each handler falls
// through to the null at the end.
std::unique_ptr<Status> ProceedLoginStatus::run() {
  reply(kPleaseWait);
  debug("proceedLoginStatus run\n");
  reply(kFirstPage);

  std::unique_ptr<String> pipeName;
  std::unique_ptr<ServerFifo> fifo;
  try {
    // Both checks come before the pipe and the database session are created, so a refused login
    // uses neither. The second is skipped when the first already refuses.
    if (isStrangersPublicLogin() || mustWait()) {
      reportError(*this, ErrorCode::LoginRefused);
      context()->deleteStream();
      accessLog("Login:refused", nullptr, 1);
      return nullptr;
    }
    // The process id makes the pipe's name this session's own.
    pipeName = std::make_unique<String>(protocol::kPipePrefix);
    pipeName->append(context()->processId());
    String shown("FIFO:");
    debug(shown.append(*pipeName).append("FIFO end\n"));
    fifo = std::make_unique<ServerFifo>(pipeName->text());
    pipeName.reset();

    // The manager must be in the context before setUsername, which fetches it from there.
    startSession();
    setUsername();
    if (context()->sessionKind() == Context::Private) {
      debug("proceedLoginStatus PRIVATE SESSION\n");
      setHeader();
      // The key is the session's secret: the debug log shows the header without it.
      debug(*HeaderLines::withoutKeys(*header_));
      reply(header_->text());
    } else {
      debug("proceedLoginStatus PUBLIC SESSION\n");
      const String page = String(protocol::kNoCacheHeaderLines).append(kPublicPageBody);
      debug(page);
      reply(page.text());
    }
    // The first page is complete, so its connection is dropped; later requests arrive on the pipe,
    // which now passes to the context.
    context()->deleteStream();
    context()->setServerFifo(std::move(fifo));
    DataBaseManager* manager = context()->dataBaseManager();
    const String* user = manager != nullptr ? manager->userid() : nullptr;
    context()->recordSession(user != nullptr ? user->text() : nullptr);
    accessLog("Login:ok", nullptr, 1);
    return std::make_unique<WaitClientRequestStatus>(context(), nullptr);
  } catch (const NetworkException& e) {
    String text(e.name());
    debug(text.append("\n"));
    reportError(*this, ErrorCode::CannotCreateFifo);
    pipeName.reset();
    context()->deleteStream();
    accessLog("Login:error(network)", nullptr, 1);
  } catch (const DataBaseException& e) {
    String text(e.name());
    debug(text.append("\n"));
    // Only a refused account counts as a failed login. Other database errors, such as a missing
    // database name, must not make the user wait next time.
    if (dynamic_cast<const AccountRefusedException*>(&e) != nullptr) noteFailure();
    // No error is reported here, because startSession already reports the failures it knows before
    // rethrowing them.
    context()->deleteStream();
    fifo.reset();
    context()->setServerFifo(nullptr);
    accessLog("Login:error(database)", nullptr, 1);
  } catch (const NotSpecifiedAccountException&) {
    reportError(*this, ErrorCode::LoginRefused);
    context()->deleteStream();
    fifo.reset();
    context()->setServerFifo(nullptr);
    accessLog("Login:error", nullptr, 1);
  } catch (const IOException&) {
    // A home page that cannot be read or copied fails after the database session was opened, so
    // that session has to be ended here. Taking the manager out of the context leaves none behind
    // there.
    if (std::unique_ptr<DataBaseManager> manager = context()->takeDataBaseManager()) {
      try {
        manager->end();
      } catch (const Exception& e) {
        // A failure to end the session is only noted, so that the pipe and the stream are still
        // released below.
        String text(e.name());
        debug(text.append("\n"));
      }
    }
    fifo.reset();
    context()->setServerFifo(nullptr);
    context()->deleteStream();
    accessLog("Login:error(file)", nullptr, 1);
  } catch (const Exception& e) {
    String text(e.name());
    debug(text.append("\n"));
    reportError(*this, ErrorCode::SyntaxError);
    accessLog("Login:error", nullptr, 1);
  }
  return nullptr;
}

// The manager stays in manager_ until start() succeeds and only then moves to the context. A
// failed start therefore leaves it here, where the handlers can still end it and read its error.
void ProceedLoginStatus::startSession() {
  debug("start database session\n");
  if (hasManagerRegistry()) {
    manager_ = createManager(CAPIManager::kClassName);
    debug("Now! using ZDB type is CAPIManager sub class\n");
  }
  // Reached without a registry and also when the registry yields no manager, so a manager exists
  // from here on.
  if (!manager_) {
    manager_ = std::make_unique<CAPIManager>();
    debug("not sub class CAPIManager\n");
  }
  manager_->setContext(context());
  try {
    manager_->start();
    // After the move manager_ is null; the rest of the login uses the context's manager.
    context()->setDataBaseManager(std::move(manager_));
  } catch (const CannotZdbSessionStartException& e) {
    String text(e.name());
    debug(text.append("\n"));
    manager_->end();
    const String* message = manager_->errorMessage();
    // The message is copied because releaseManager destroys the manager that holds it.
    String error(message != nullptr ? message->text() : CAPIManager::kNoErrorText);
    releaseManager();
    const char* detail = e.message();
    // The exception's own message is added only when it says something different, so the same text
    // is not shown twice.
    reportError(*this, error.text(), detail != nullptr && !error.equals(detail) ? detail : nullptr);
    throw;
  } catch (const NotSpecifiedDbnameException& e) {
    String text(e.name());
    debug(text.append("\n"));
    reportError(*this, ErrorCode::DbnameNotSpecified);
    manager_->end();
    releaseManager();
    throw;
  } catch (const NotSpecifiedDbenvfileException&) {
    reportError(*this, ErrorCode::DbenvfileNotSpecified);
    manager_->end();
    releaseManager();
    throw;
  }
}

bool ProceedLoginStatus::isStrangersPublicLogin() {
  // A private login is never refused here. A public one passes only when standard input is
  // connected to the parent process.
  if (context()->sessionKind() != Context::Public || isParentPeer(STDIN_FILENO)) return false;
  context()->endUnreported();
  errorLog(
      "A login to the public environment from a front end is refused: visitors get its pages from the "
      "public-session pool without a login");
  return true;
}

// A null result means that no failures are counted, and both callers then let the login go on. The
// location and the file name are joined as they stand, with no separator added.
std::unique_ptr<LoginFailures> ProceedLoginStatus::failureMemory() {
  std::unique_ptr<String> location = System::location();
  if (!location || context()->sessionKind() != Context::Private || account() == nullptr) return nullptr;
  return std::make_unique<LoginFailures>(std::string(location->text()) + kFailureMemory,
                                         context()->config()->loginFailurePolicy());
}

// The name given with the login goes first, and the configured one serves when the note has none.
// The pointer belongs to the note or the configuration.
const String* ProceedLoginStatus::account() {
  const auto* login = dynamic_cast<const NoteForLogin*>(context()->note());
  return login != nullptr && login->userid() != nullptr ? login->userid() : context()->config()->userid();
}

std::string ProceedLoginStatus::clientAddress() {
  const HttpInfo* http = context()->httpInfo();
  // The client's name stands in when its address is unknown; with neither, the failures are
  // counted under an empty address.
  const String* address = http->clientAddress() != nullptr ? http->clientAddress() : http->clientName();
  return address != nullptr ? address->text() : "";
}

bool ProceedLoginStatus::mustWait() {
  std::unique_ptr<LoginFailures> memory = failureMemory();
  if (!memory) return false;
  // The result is a number of seconds: 30 refuses the login and logs "30 more seconds", while zero
  // or less lets it through to the password check.
  const int wait = memory->admit(account()->text(), clientAddress(), std::time(nullptr));
  if (wait <= 0) return false;
  String line("A login of the account \"");
  line.append(printable(account()->text()).c_str()).append("\" from ");
  line.append(printable(clientAddress().c_str()).c_str());
  line.append(" is refused unchecked: failed logins before it ask for ").append(wait).append(" more seconds");
  errorLog(line.text());
  return true;
}

// Uses the same account and address as mustWait, so that a failure noted here counts against the
// next login from there. Most of the work below happens only when the memory signals a burst.
void ProceedLoginStatus::noteFailure() {
  std::unique_ptr<LoginFailures> memory = failureMemory();
  if (!memory) return;
  const LoginFailures::Burst burst =
      memory->recordFailure(account()->text(), clientAddress(), std::time(nullptr));
  if (!burst) return;
  String line("Failed logins in a burst: the account \"");
  line.append(printable(account()->text()).c_str()).append("\" from the address ");
  line.append(printable(clientAddress().c_str()).c_str());
  line.append(burst.ofAddress ? " (the address's failures)" : " (the account's failures)");
  line.append("; further logins from there are slowed down");
  // The administrator learns of an attack where the events are, whatever logs the environment names.
  System::openEventLog(String(kEventSource));
  System::reportError(line.text());
}

// Clears both places that can own the manager: manager_ before the hand-over, the context after
// it.
void ProceedLoginStatus::releaseManager() {
  manager_.reset();
  context()->setDataBaseManager(nullptr);
}

// For the account scott the database runs: String wit_username; wit_username = "scott"; and
// without an account the variable becomes an empty string. Quoting keeps a quotation mark in the
// name from ending the literal early.
void ProceedLoginStatus::setUsername() {
  DataBaseManager* manager = context()->dataBaseManager();
  String statement("String wit_username; wit_username = \"");
  statement.append(*StatementText::quote(manager->userid() != nullptr ? manager->userid()->text() : ""));
  manager->execute(statement.append("\";").text());
}

// Builds the header in sending order: page header, cookies, redirect, then the empty line that
// ends it. Each way out must add that empty line exactly once; copyHomepage does so itself.
void ProceedLoginStatus::setHeader() {
  header_ = std::make_unique<String>();
  HeaderLines::appendPageHeader(*header_);
  header_->append(*HeaderLines::sessionCookie(context()->processId()));
  std::unique_ptr<String> key = RandomKey::make();
  header_->append(*HeaderLines::keyCookie(key->text()));
  // WaitSessionIdStatus compares later requests with this key, so it must be the one sent in the
  // cookie.
  context()->setSessionKey(key->text());

  const String* homepage = context()->config()->homepage();
  if (homepage != nullptr && homepage->startsWith(kFilePrefix, String::IgnoreCase)) {
    copyHomepage(homepage->substring(kFilePrefixLength)->text());
    return;
  }
  if (homepage == nullptr || !HeaderLines::isSafe(homepage)) {
    // A home page that would break the header line is not used: the page ends here, and the log says why.
    debug("homepage not used: it holds a control character\n");
    errorLog("The environment's homepage holds a control character and is not used as the redirect target.");
    // The cookie lines are already in the header, so the empty line closes it without a redirect
    // and the login still succeeds.
    header_->append("\r\n");
    return;
  }
  const String* serverUrl = HeaderLines::safeOrNull(context()->httpInfo()->serverUrl());
  if (serverUrl != nullptr) {
    String text("serverurl ");
    debug(text.append(*serverUrl).append("\n"));
  } else {
    debug("serverurl is NULL.\n");
  }
  HeaderLines::appendRedirect(*header_, serverUrl, *homepage);
  header_->append("\r\n");
}

// Needs the header_ that setHeader has begun. Each failure is reported here with its own code and
// rethrown, and run() then ends the database session.
void ProceedLoginStatus::copyHomepage(const char* path) {
  std::unique_ptr<FileInputStream> input;
  try {
    input = std::make_unique<FileInputStream>(System::pathInLocation(path)->text());
  } catch (const IOException&) {
    reportError(*this, ErrorCode::CannotAccessHomepage);
    throw;
  }
  // The process id in the name gives each session a copy of its own.
  std::unique_ptr<String> copyName = System::tempFileName(protocol::kHomepageCopy, context()->processId());
  try {
    // TEMP is shared with the web server's account: the copy is made afresh, never through what stands there.
    FileOutputStream output(copyName->text(), FileInfo::SharedFolder);
    while (std::unique_ptr<Chunk> chunk = input->readChunk()) output.write(chunk->data(), chunk->length());
  } catch (const IOException&) {
    reportError(*this, ErrorCode::CannotCopyHomepage);
    throw;
  }
  // The source file is closed as soon as the copy is complete.
  input.reset();

  header_->append("Status: 302 Moved Temporarily\r\nLocation: ");
  const String* serverUrl = HeaderLines::safeOrNull(context()->httpInfo()->serverUrl());
  if (serverUrl != nullptr) {
    String text("serverurl ");
    debug(text.append(*serverUrl).append("\n"));
    header_->append(*serverUrl);
  } else {
    // Without the server's address the copy is still reached on this server by its path.
    debug("serverurl is NULL.\n");
  }
  // The io program reads the copy back for the session.
  String target("/");
  // For process 4711 the query carries two variables: the session variable with 4711, and the
  // action variable with the copy action.
  target.append(protocol::kCgiFolder).append("/").append(protocol::kIOProgram).append("?");
  target.append(protocol::kRequestVariablePrefix).append(protocol::kSessionVariable).append("=");
  target.append(context()->processId()).append("&");
  target.append(protocol::kRequestVariablePrefix).append(protocol::kActionVariable).append("=");
  target.append(protocol::kCopyAction);
  // The first line end closes the Location line, the second ends the whole header.
  header_->append(target).append("\r\n\r\n");
}
