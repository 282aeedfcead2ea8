// The session of one connection server: everything the dialogue states and the database side reach the
// session through (environment, current request variables, database session, last error, client stream,
// named pipe, logs), the session kind, the idle and busy clocks, and the state loop with its exit steps.
#ifndef MORVANE_CONND_CONTEXT_H_
#define MORVANE_CONND_CONTEXT_H_

#include <cstddef>
#include <memory>

#include "lib/Object.h"
#include "lib/Runnable.h"
#include "lib/String.h"

class Config;
class DataBaseManager;
class ErrorInfo;
class HttpInfo;
class LogInfo;
class Note;
class Process;
class ServerFifo;
class SessionRecord;
class Status;
class Stream;
struct ContextData;

class Context : public Runnable {
 public:
  // Session kinds.
  static constexpr int Private = 0;
  static constexpr int Public = 1;

  // How often a public session that waits for its next request checks that its dispatcher still runs.
  static constexpr int kDispatcherCheckSeconds = 2;
  // How long a session waits for its next request before it gives the heap its last request left free back
  // to the system: a session under load keeps it for the next request, an idle one stays small.
  static constexpr int kIdleTrimMilliseconds = 100;
  // The most of its answer a session holds before sending it; everything held goes before the next read.
  static constexpr std::size_t kHeldAnswerBytes = 16384;

  // The client is the process's standard input and output.
  Context();
  // The client is stream (null: none yet); used where the client does not come from standard input.
  explicit Context(std::unique_ptr<Stream> stream);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() override;

  // The state loop from the greeting until a state ends the dialogue, then the exit steps.
  void run() override;
  // The same from first on; run() starts it with the greeting state.
  void runFrom(std::unique_ptr<Status> first);
  // 0, or 1 when an unexpected failure ended the state loop.
  int exitStatus() const;

  // Client traffic; all of it does nothing (reads give null) while there is no client stream. A line longer
  // than the environment's line limit, and a read that waits longer than its read timeout, end the client's
  // input (null); the first is written to the error log.
  std::unique_ptr<String> readLine();
  // The error-log line for a client whose line was longer than the environment's line limit.
  void reportLineTooLong();
  void writeLine(const char* text);
  void writeLine(const String& text);
  void write(const char* text);
  void write(const void* data, int length);

  // The context owns its client stream. setStream deletes a stream it still holds, takes the new one and
  // gives it the protocol's line terminator "\r\n"; deleteStream closes and deletes it.
  Stream* stream() const;
  void setStream(std::unique_ptr<Stream> stream);
  void deleteStream();

  Config* config() const;
  HttpInfo* httpInfo() const;
  LogInfo* logs() const;

  // The current request's variables; setNote deletes the note it replaces.
  Note* note() const;
  void setNote(std::unique_ptr<Note> note);

  // The open database session, or null; setDataBaseManager deletes the one it replaces, takeDataBaseManager
  // hands it over to the caller and clears the field.
  DataBaseManager* dataBaseManager() const;
  void setDataBaseManager(std::unique_ptr<DataBaseManager> manager);
  std::unique_ptr<DataBaseManager> takeDataBaseManager();

  // The error of the last failure, for "GMSG", or null; setErrorInfo deletes the one it replaces.
  ErrorInfo* errorInfo() const;
  void setErrorInfo(std::unique_ptr<ErrorInfo> errorInfo);

  // The session's named pipe, or null; setServerFifo deletes the one it replaces, and with null also the
  // session's record.
  ServerFifo* serverFifo() const;
  void setServerFifo(std::unique_ptr<ServerFifo> serverFifo);

  // The secret a private session's requests must present beside its id, as hex digits, or null while the
  // session has none. Made at login.
  const String* sessionKey() const;
  void setSessionKey(const char* key);

  // Leaves the record of a session that has logged in as user, with its kind, for the status command; its
  // idle time runs from the end of each request that named the session, as the idle limit does.
  void recordSession(const char* user);

  // The object of the running process: its id is the session id, its timer the busy timer. Not owned.
  Process* process() const;
  void setProcess(Process* process);
  int processId() const;

  int sessionKind() const;
  // Public exactly when the loaded environment is the public one.
  void decideSessionKind();
  // A public login refused before it became one of the pool's sessions: its end is not the pool's to hear of,
  // so the process reports nothing to the dispatcher as it ends.
  void endUnreported();
  int requestCount() const;

  // The idle limit in seconds for the wait for the next request (0: none).
  int setTime(int seconds);
  // The idle limit runs from the end of the last request that named this session with "SESS" (or from the
  // start): a connection that never names it does not give the session more time. requestNamedSession
  // marks such a request; idleSecondsLeft gives what is left of limit seconds, 0 for no limit (limit 0) and
  // -1 when it has run out.
  void requestNamedSession();
  int idleSecondsLeft(int limit);
  // Arms (or with 0 stops) a public session's busy timer.
  void setBusyTime(int seconds);
  // The wait for the next request ran out: ends the database session and throws TimeoutException.
  [[noreturn]] void TimeoutOccured();
  // A public session gives up: reports to the dispatcher and exits with status -1. A network failure of
  // the report is thrown (the caller on the main thread ends the session by the failed-wait path).
  [[noreturn]] void BusyTimeoutOccured();
  // Counts a public session's requests and gives up through BusyTimeoutOccured past "reloadafter".
  void checkforreload();
  // Ends the database session and drops the named pipe.
  void closeSession();
  // Reports word ("READY", "BUSYTIMEOUT", "TERMINATESESSION") and the session id to the dispatcher, on the
  // connection the session keeps for its reports; the first report opens it, and a report after the
  // dispatcher closed it opens a new one. Once the dispatcher that started this session has ended, no
  // connection is opened any more: a new dispatcher's pool does not know the session, and would take its
  // reports for those of its own logins. Throws the failures of the connection. Safe from the timer thread
  // while the main thread reports.
  void reportToDispatcher(const char* word);

  // Logging. debug() never fails: a debug log that cannot be written loses the text. accessLog and
  // errorLog throw the log file's failures of their own kind; their debug copy never fails.
  void debug(const char* text);
  void debug(const String& text);
  void accessLog(const char* line, int level);
  void errorLog(const char* line, int level);
  // text as a line of the error log, with its start (logLinePrefix) and line end, at level 1; a log that
  // cannot take it loses it.
  void errorLogLine(const char* text);
  // The start of a line of the access or error log: the local date when that log is a file, then " [", the
  // process id and "]: ".
  std::unique_ptr<String> logLinePrefix(int kind);

 private:
  void exitSteps();

  std::unique_ptr<ContextData> data_;
};

#endif  // MORVANE_CONND_CONTEXT_H_
