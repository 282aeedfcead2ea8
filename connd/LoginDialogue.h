// The login dialogue on the connection the dispatcher handed over: the environment ("LGIN"), the account
// ("USER"), the system and user variables ("SVAR", "UVAR"), then "DONE" hands over to the login processing.
#ifndef MORVANE_CONND_LOGINDIALOGUE_H_
#define MORVANE_CONND_LOGINDIALOGUE_H_

#include <memory>

#include "connd/Status.h"
#include "connd/VariableStatus.h"
#include "lib/String.h"

// The greeting: waits for "LGIN", loads and checks the environment and opens the session's logs.
class WaitLoginStatus : public Status {
 public:
  static constexpr const char* kGreeting =
      "220-Welcome to Morvane/1.1C2 connection server.\r\n220-If you want to see a brief command help,\r\n"
      "220 please send `HELP' command,";

  using Status::Status;
  std::unique_ptr<Status> run() override;

  // Opens the debug, access and error logs, decides the session kind and checks that the environment names
  // a home page (private sessions) and a database; throws on the first failure with its error stored.
  void checkOption();

 private:
  void loadEnvironment(const String& line);
  // Stores error 3006, whose log line names environment.
  void setEnvironmentError(const String& environment);
  // The error log at the level and in the file the environment (or the server environment) gives; returns
  // the file's path, null for the event log.
  std::unique_ptr<String> openErrorLog();
};

// Waits for the account: "USER" with a user id and a password, "-" for either meaning the environment's.
class WaitUseridStatus : public Status {
 public:
  static constexpr const char* kUseridPrompt =
      "330-Please give me a `user-id'.\r\n330 If you want to use public account, just say `USER'";
  static constexpr const char* kUseridRequired = "331 `User-id' required for starting Morvane session.";

  using Status::Status;
  std::unique_ptr<Status> run() override;

  // Makes a new login note from a "USER" line; throws UseridCommandFormatException (error 3026 stored)
  // when the line is malformed.
  void doneUserid(const String& line);
};

// Collects the login's system variables ("serverUrl" and "clientName" matter) until "DONE".
class WaitDoneForLoginStatus : public VariableStatus {
 public:
  static constexpr const char* kDefineVariables = "350 Please define variable using SVAR/UVAR";

  using VariableStatus::VariableStatus;
  std::unique_ptr<Status> run() override;

  void setSystemVariable(const String& line);
  void setUserVariable(const String& line);
};

#endif  // MORVANE_CONND_LOGINDIALOGUE_H_
