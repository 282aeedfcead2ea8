// The database session of a connection server over the object database's client interface
// (zdb/include/zdbclient.h); the only code that calls that interface. It opens and closes the session with
// the account of the login or the environment, runs statements (each written to the debug log before it
// runs), defines and removes a request's variables, checks templates and objects, and prints template pages
// and media objects.
#ifndef MORVANE_CONND_CAPIMANAGER_H_
#define MORVANE_CONND_CAPIMANAGER_H_

#include <memory>

#include "connd/DataBaseManager.h"
#include "lib/List.h"
#include "lib/PropertyList.h"
#include "lib/String.h"

class SlotLock;

struct zdbSession;
struct TemplateStatus;

class CAPIManager : public DataBaseManager {
 public:
  // The name this class registers its factory under.
  static constexpr const char* kClassName = "CAPIManager";
  // The text that follows the dbname in the connection name, unless the product key's value
  // "ConnectionSuffix" gives another.
  static constexpr const char* kDefaultConnectionSuffix = "::Zandrel/Zandrel";
  static constexpr const char* kConnectionSuffixValue = "ConnectionSuffix";
  // The error text when the database cannot report its own.
  static constexpr const char* kNoErrorText = "Failed to get ZDB error message.";
  // What a login's page says when the database cannot be reached; the reason goes to the error log.
  static constexpr const char* kUnreachableText = "The database cannot be reached.";

  CAPIManager();
  CAPIManager(const CAPIManager&) = delete;
  CAPIManager& operator=(const CAPIManager&) = delete;
  // A session still open here (the process ends after a failure) is closed, so that the database gets its
  // transaction back at once.
  ~CAPIManager() override;

  // Takes the account of the login note or the environment and opens the session. Throws
  // NotSpecifiedDbnameException, NotSpecifiedDbenvfileException, NotSpecifiedAccountException or
  // CannotZdbSessionStartException.
  void start() override;
  // Drops the account and closes the session when it is open; throws CannotZdbSessionEndException and
  // leaves the session open then, so that a later end() tries again.
  void end() override;

  // Prints the page of the template, headers included; oid (null: none) becomes the template's self.
  void printTemplate(const String* templateName, const String* oid) override;
  // Prints the multimedia object oid under the content type ctype (null: text/html).
  void printMedia(const String* ctype, const String* oid) override;

  // Makes the request's variables (name to list of values; null: none) session variables with one
  // statement, and keeps the statement that removes them again.
  void defineUserVariable(PropertyList<List<String>>* variables) override;
  // Removes the variables of the last definition; a public session also forgets every other session
  // variable.
  void undefineUserVariable() override;

  void readError() override;
  const String* errorMessage() override { return errorText_.get(); }
  int errorCode() const { return errorCode_; }
  // The library's result: 0 when every statement ran.
  int execute(const char* statement) override;
  // The same, with shown in the debug log in its place (a statement that carries a password).
  int execute(const char* statement, const char* shown);
  const String* userid() override { return user_.get(); }
  int interrupt() override { return 0; }

  // Returns when the template exists, may be used by this session and compiles; otherwise throws
  // TemplateDataNotExistException, TemplateAccessDeniedException, TemplateConstructException or
  // DataBaseException.
  void checkTemplate(const String* name);
  // Defines self as the object oid; throws SpecifiedOidErrorException or DataBaseException.
  void setSelf(const String* oid);
  // Whether the database takes oid as the reference of an existing object.
  bool checkConvertString(const char* oid);
  // Whether the object oid holds multimedia data.
  bool checkIsMMFileSub(const char* oid);
  // Returns when this session may serve the multimedia object oid: a public session only an object opened
  // to public sessions. Throws TemplateAccessDeniedException, the answer of a template that is not public,
  // or DataBaseException.
  void checkMediaAccess(const String* oid);

  const String* connectionName() const { return connectionName_.get(); }
  const String* pendingUndefine() const { return pendingUndefine_.get(); }
  bool isStarted() const { return started_ != 0; }

  // The suffix in force (the product key's setting or the default).
  static std::unique_ptr<String> connectionSuffix();

 private:
  static constexpr int kLogText = 0;
  static constexpr int kLogStatement = 1;

  void resolveAccount();
  // Hold and let go of a password-check slot, around the hashing of a check made on this machine.
  static void enterPasswordCheck(void* manager);
  static void leavePasswordCheck(void* manager);
  // The value of an Integer (a Boolean, 0 = false) session variable, or -1 when it cannot be read as one.
  int getInteger(const char* name);
  int getBoolean(const char* name);
  // Whether the Boolean check method of Morvane::HTML_Template says yes for argument; throws
  // DataBaseException when the check cannot run.
  bool checkIsPublic(const char* method, const char* argument);
  void log(const char* text, int kind);
  void log(const String& text, int kind) { log(text.text(), kind); }

  void checkIsExistTemplate(const String* name);
  void checkAccessControl(const String* name);
  void checkConstruction(const String* name);

  // Prints the page list variable; 0, or the library's status when the list cannot be read.
  int printStringList(const char* variable);
  void printMMData(const char* variable);
  std::unique_ptr<TemplateStatus> parseStatusLine(const char* line);
  bool isPublicSession() const;
  bool isPrivateSession() const;

  std::unique_ptr<String> connectionName_;
  std::unique_ptr<String> user_;
  std::unique_ptr<String> password_;
  std::unique_ptr<String> errorText_;
  // Set while a media answer's header lines wait for the length, which is known once the transfer has begun.
  bool mediaHeaderOpen_ = false;
  int errorCode_ = 0;
  zdbSession* session_ = nullptr;
  std::unique_ptr<String> pendingUndefine_;
  int started_ = 0;
  std::unique_ptr<SlotLock> passwordCheck_;
};

#endif  // MORVANE_CONND_CAPIMANAGER_H_
