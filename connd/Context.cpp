// The session context: ownership of the session's objects, the state loop and its exit steps, the idle and
// busy clocks of a session and the logging every state and the database side go through.
#include "connd/Context.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "connd/DataBaseManager.h"
#include "connd/ErrorInfo.h"
#include "connd/HttpInfo.h"
#include "connd/LoginDialogue.h"
#include "connd/Note.h"
#include "connd/SendStatus.h"
#include "connd/Status.h"
#include "lib/Boundary.h"
#include "lib/Config.h"
#include "lib/Exception.h"
#include "lib/Handler.h"
#include "lib/LogInfo.h"
#include "lib/Process.h"
#include "lib/Protocol.h"
#include "lib/ServerFifo.h"
#include "lib/SessionRecord.h"
#include "lib/StdioStream.h"
#include "lib/Stream.h"
#include "lib/System.h"

namespace {

// A caller's limit of 0 to 180 seconds takes the place of the environment's; any other asks for that.
bool overridesEnvironment(int seconds) { return seconds >= 0 && seconds <= 180; }

// The busy timer's expiry, on the process's timer thread. Whatever the report does, the process ends.
int busyTimerExpired(int, void* object) {
  // The object is the Context that setBusyTime handed to the timer, so it must outlive an armed
  // timer. BusyTimeoutOccured can throw a network failure, which ends here because no caller on
  // this thread could handle it.
  try {
    static_cast<Context*>(object)->BusyTimeoutOccured();
  } catch (...) {
  }
  // Runs neither destructors nor exit handlers; a parent process sees the status -1 as 255.
  std::_Exit(-1);
}

}  // namespace

struct ContextData {
  std::unique_ptr<Config> config = std::make_unique<Config>();
  std::unique_ptr<Note> note;
  std::unique_ptr<DataBaseManager> dataBaseManager;
  std::unique_ptr<ErrorInfo> errorInfo;
  std::unique_ptr<HttpInfo> httpInfo = std::make_unique<HttpInfo>();
  Process* process = nullptr;
  std::unique_ptr<Stream> stream;
  std::unique_ptr<ServerFifo> serverFifo;
  std::unique_ptr<LogInfo> logs = std::make_unique<LogInfo>();
  std::unique_ptr<String> sessionKey;
  int sessionKind = Context::Private;
  int requestCount = 0;
  int exitStatus = 0;
  std::chrono::steady_clock::time_point idleSince = std::chrono::steady_clock::now();
  bool requestNamedSession = false;
  bool reportsEnd = true;
  std::unique_ptr<SessionRecord> record;
  // The connection of the session's reports, opened by the first; the timer thread reports too.
  std::mutex reportLock;
  std::unique_ptr<SendStatus> reports;
};

Context::Context() : Context(std::make_unique<StdioStream>()) {}

Context::Context(std::unique_ptr<Stream> stream) : data_(std::make_unique<ContextData>()) {
  setStream(std::move(stream));
}

Context::~Context() {
  // The database session goes first: it may still want the logs and the client while it is deleted.
  data_->dataBaseManager.reset();
  data_->note.reset();
}

void Context::run() { runFrom(std::make_unique<WaitLoginStatus>(this, nullptr)); }

void Context::runFrom(std::unique_ptr<Status> state) {
  if (data_->stream) data_->stream->setLineTerminator(protocol::kLineEnd);
  try {
    while (std::unique_ptr<Status> next = state->run()) state = std::move(next);
  } catch (...) {
    // No state expects such a failure, whatever its kind; the session ends as after any last state, and
    // says why.
    data_->exitStatus = 1;
    errorLogLine(("Unexpected " + boundary::describeCurrentException() + "; the session ends.").c_str());
  }
  state.reset();
  exitSteps();
}

void Context::exitSteps() {
  std::unique_ptr<String> homepageCopy = System::tempFileName(protocol::kHomepageCopy, processId());
  std::remove(homepageCopy->text());
  if (data_->sessionKind == Public && data_->reportsEnd) {
    try {
      reportToDispatcher(protocol::kTerminateSession);
    } catch (const Exception&) {
    }
  }
}

int Context::exitStatus() const { return data_->exitStatus; }

std::unique_ptr<String> Context::readLine() {
  Stream* stream = data_->stream.get();
  if (stream == nullptr) return nullptr;
  // Set before every line: the login's environment brings its own values.
  const int limit = data_->config->lineLimit();
  stream->setLineLimit(static_cast<std::size_t>(limit));
  stream->setReadTimeout(data_->config->readSeconds());
  std::unique_ptr<String> line = stream->readLine(1);
  if (!line && stream->lineTooLong()) reportLineTooLong();
  return line;
}

void Context::reportLineTooLong() {
  String text("A line longer than ");
  text.append(data_->config->lineLimit()).append(" bytes came from the client; its connection is closed.");
  errorLogLine(text.text());
}

void Context::writeLine(const char* text) {
  if (data_->stream) data_->stream->writeLine(text);
}

void Context::writeLine(const String& text) {
  if (data_->stream) data_->stream->writeLine(text);
}

void Context::write(const char* text) {
  if (data_->stream) data_->stream->write(text);
}

void Context::write(const void* data, int length) {
  if (data_->stream) data_->stream->write(data, length);
}

Stream* Context::stream() const { return data_->stream.get(); }

void Context::setStream(std::unique_ptr<Stream> stream) {
  // The assignment deletes the previous stream, so pointers obtained from stream() before this
  // call are no longer valid.
  data_->stream = std::move(stream);
  if (!data_->stream) return;
  data_->stream->setLineTerminator(protocol::kLineEnd);
}

void Context::deleteStream() { data_->stream.reset(); }

Config* Context::config() const { return data_->config.get(); }
HttpInfo* Context::httpInfo() const { return data_->httpInfo.get(); }
LogInfo* Context::logs() const { return data_->logs.get(); }

Note* Context::note() const { return data_->note.get(); }
void Context::setNote(std::unique_ptr<Note> note) { data_->note = std::move(note); }

DataBaseManager* Context::dataBaseManager() const { return data_->dataBaseManager.get(); }
void Context::setDataBaseManager(std::unique_ptr<DataBaseManager> manager) {
  data_->dataBaseManager = std::move(manager);
}
std::unique_ptr<DataBaseManager> Context::takeDataBaseManager() { return std::move(data_->dataBaseManager); }

ErrorInfo* Context::errorInfo() const { return data_->errorInfo.get(); }
void Context::setErrorInfo(std::unique_ptr<ErrorInfo> errorInfo) { data_->errorInfo = std::move(errorInfo); }

ServerFifo* Context::serverFifo() const { return data_->serverFifo.get(); }
void Context::setServerFifo(std::unique_ptr<ServerFifo> serverFifo) {
  // Passing null ends the record together with the pipe, while a replacement pipe keeps the
  // record.
  if (!serverFifo) data_->record.reset();
  data_->serverFifo = std::move(serverFifo);
}

void Context::recordSession(const char* user) {
  data_->record = std::make_unique<SessionRecord>(processId(), user, data_->sessionKind == Public);
}

const String* Context::sessionKey() const { return data_->sessionKey.get(); }
void Context::setSessionKey(const char* key) {
  data_->sessionKey = key == nullptr ? nullptr : std::make_unique<String>(key);
}

Process* Context::process() const { return data_->process; }
void Context::setProcess(Process* process) { data_->process = process; }
int Context::processId() const {
  // Without a process object the system's process id stands in, so log lines and the temporary
  // file name still carry an id.
  return data_->process != nullptr ? data_->process->id() : static_cast<int>(::getpid());
}

int Context::sessionKind() const { return data_->sessionKind; }

void Context::decideSessionKind() {
  data_->sessionKind = Config::isPublicPath(data_->config->registryPath()) ? Public : Private;
  // A private session is its owner's and lives on after a crash of its dispatcher; a public one serves
  // only through its pool.
  if (data_->sessionKind == Private && data_->process != nullptr) data_->process->outliveDispatcher();
}

void Context::endUnreported() { data_->reportsEnd = false; }

int Context::requestCount() const { return data_->requestCount; }

int Context::setTime(int seconds) {
  debug("Context::setTime\n");
  // Public sessions have no idle limit. For a private one 30 gives 30 and 0 means no limit, while
  // -1 or 200 falls back to the environment's value.
  if (data_->sessionKind == Public) return 0;
  return overridesEnvironment(seconds) ? seconds : data_->config->idleSeconds();
}

void Context::requestNamedSession() { data_->requestNamedSession = true; }

int Context::idleSecondsLeft(int limit) {
  using Clock = std::chrono::steady_clock;
  // The mark is used up at the first wait after the request, which is what makes the idle time
  // start at the request's end. This happens before the limit is looked at, so the clock and the
  // record stay current even without a limit.
  if (data_->requestNamedSession) {
    data_->idleSince = Clock::now();
    data_->requestNamedSession = false;
    if (data_->record) data_->record->touch();
  }
  if (limit <= 0) return 0;
  auto left = std::chrono::seconds(limit) - (Clock::now() - data_->idleSince);
  // Rounded up because 0 is reserved for "no limit": of 30 seconds, 29.4 used leave 0.6, which
  // gives 1. After 30.5 seconds the result is 0 and becomes -1 below.
  long seconds = std::chrono::ceil<std::chrono::seconds>(left).count();
  return seconds > 0 ? static_cast<int>(seconds) : -1;
}

void Context::setBusyTime(int seconds) {
  debug("Context::setBusyTime\n");
  if (data_->sessionKind != Public || data_->process == nullptr) return;
  int limit = overridesEnvironment(seconds) ? seconds : data_->config->busySeconds();
  // A limit of 0 goes in with a null handler, which stops the timer. A private session, or one
  // without a process object, never gets this far.
  data_->process->setTimer(limit,
                           limit > 0 ? new Handler(&busyTimerExpired, static_cast<void*>(this)) : nullptr);
}

void Context::TimeoutOccured() {
  debug("TimeoutOccured\n");
  try {
    // The database session and the pipe go before the exception is thrown, so the handler of the
    // timeout finds both gone.
    closeSession();
  } catch (const Exception& e) {
    // The session ends by the timeout all the same.
    debug(e.name());
    debug("\n");
  }
  throw TimeoutException();
}

void Context::BusyTimeoutOccured() {
  debug("BusyTimeoutOccured\n");
  // The process ends without its destructors: its pipe's name must not stay behind.
  if (data_->serverFifo) data_->serverFifo->removeName();
  try {
    reportToDispatcher(protocol::kBusyTimeout);
  } catch (const NetworkException&) {
    throw;
  } catch (const Exception&) {
  }
  std::_Exit(-1);
}

void Context::checkforreload() {
  debug("checkforreload\n");
  data_->requestCount += 1;
  int limit = data_->config->reloadafter();
  // With a limit of 100, calls 1 to 100 pass and call 101 gives up; 0 or less turns the check off.
  // The session kind is not tested here.
  if (limit > 0 && data_->requestCount > limit) BusyTimeoutOccured();
}

void Context::closeSession() {
  // Moved out first, so dataBaseManager() is already null while end() runs and a second call
  // cannot end the same session twice.
  std::unique_ptr<DataBaseManager> manager = std::move(data_->dataBaseManager);
  try {
    if (manager) manager->end();
  } catch (...) {
    // The pipe has to go on failure as well; the manager is then deleted as the exception leaves
    // the function.
    data_->serverFifo.reset();
    throw;
  }
  manager.reset();
  data_->serverFifo.reset();
}

void Context::reportToDispatcher(const char* word) {
  std::lock_guard<std::mutex> guard(data_->reportLock);
  if (data_->reports && data_->reports->hasBeenClosed()) data_->reports.reset();
  if (!data_->reports) {
    if (data_->process != nullptr && data_->process->parentHasEnded())
      throw CannotConnectSocketException("the dispatcher that started the session has ended");
    data_->reports = std::make_unique<SendStatus>();
  }
  data_->reports->report(word, processId());
}

void Context::debug(const char* text) {
  if (text == nullptr) return;
  try {
    data_->logs->log(LogInfo::DebugLog, text, 1);
  } catch (const Exception&) {
  }
}

void Context::debug(const String& text) { debug(text.text()); }

void Context::accessLog(const char* line, int level) {
  // What the client has been written goes before the record: the shared log's lock may keep it waiting.
  if (data_->stream) data_->stream->flush();
  data_->logs->log(LogInfo::AccessLog, line, level);
  debug(line);
}

void Context::errorLog(const char* line, int level) {
  if (data_->stream) data_->stream->flush();
  data_->logs->log(LogInfo::ErrorLog, line, level);
  try {
    data_->logs->log(LogInfo::DebugLog, line, level);
  } catch (const Exception&) {
  }
}

void Context::errorLogLine(const char* text) {
  try {
    std::unique_ptr<String> line = logLinePrefix(LogInfo::ErrorLog);
    line->append(text).append("\n");
    errorLog(line->text(), 1);
  } catch (...) {
  }
}

std::unique_ptr<String> Context::logLinePrefix(int kind) {
  auto line = std::make_unique<String>();
  // Without an open log, or when no date is available, the line starts at the bracket: process
  // 4711 gives " [4711]: ".
  if (data_->logs->isOpen(kind)) {
    if (std::unique_ptr<String> date = System::dateString(System::LogDateFormat)) line->append(*date);
  }
  line->append(" [").append(processId()).append("]: ");
  return line;
}
