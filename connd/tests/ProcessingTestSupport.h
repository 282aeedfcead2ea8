// Helpers of the tests of the request processing: a shop database made with the real mvdb in the test's
// installation, environments that use it, a real mvconnd logged in through the login dialogue and reached for
// its requests through its named pipe, and what the debug log recorded of the statements.
#ifndef MORVANE_CONND_TESTS_PROCESSINGTESTSUPPORT_H_
#define MORVANE_CONND_TESTS_PROCESSINGTESTSUPPORT_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connd/tests/ConndTestSupport.h"

using Settings = std::vector<std::pair<std::string, std::string>>;

// The account of private logins and the public environment's account.
extern const char kUser[];
extern const char kPassword[];
extern const char kPublicUser[];
extern const char kPublicPassword[];
extern const char kServerUrl[];
extern const char kClientName[];

// A database in P/db made with mvdb: the two accounts; public templates "shop/list" (the user, the request's
// q and the products), "shop/item" (self), "bye" (abort with logout, rollback and a redirect), "keep" (abort
// that keeps the session, without a redirect), "go" (abort that keeps the session and redirects to the
// request's "to"), "complain" (status error) and "broken" (a text that no longer
// compiles); the private template "private/page"; products Shop::Product::p1 and ::p2 and the picture
// Shop::Picture::chair of kPictureBytes bytes.
class ShopDatabase {
 public:
  explicit ShopDatabase(const TestInstallation& installation);
  const std::string& envFile() const { return envFile_; }
  const std::string& dbFile() const { return dbFile_; }
  const std::string& picture() const { return picture_; }
  static constexpr int kPictureBytes = 10000;

  // Runs mvdb with arguments (and the text on its standard input); its exit status.
  int mvdb(const std::string& arguments, const std::string& input = "") const;

 private:
  std::string folder_;
  std::string envFile_;
  std::string dbFile_;
  std::string picture_;
};

// The settings of a private environment over the shop database, with its logs in P/log; extra settings are
// added (or, for a name already there, replace it).
Settings shopSettings(const TestInstallation& installation, const ShopDatabase& db,
                      const Settings& extra = {});
std::string debugLogPath(const TestInstallation& installation);
std::string accessLogPath(const TestInstallation& installation);
std::string errorLogPath(const TestInstallation& installation);

// The page header of the connection server's pages, with "<date>" for its Last-Modified date.
extern const char kPageHeader[];
std::string host();
// The session cookie line with value and the key cookie's expiry line.
std::string sessionCookieLine(const std::string& value);
std::string expiredKeyLine();

// A real mvconnd that is logged in: its first page, its session key (empty for a public session).
class LoggedInSession {
 public:
  // Logs in with the environment (empty: "LGIN" alone), the user line's account ("-" for none) and the
  // system variables serverUrl (empty: not sent) and clientName.
  LoggedInSession(const std::string& environment, const std::string& user, const std::string& password,
                  const std::string& serverUrl = kServerUrl);
  ConndProcess& process() { return *process_; }
  int pid() const { return process_->pid(); }
  // Everything the login sent after "DONE".
  const std::string& firstPage() const { return firstPage_; }
  const std::string& key() const { return key_; }
  std::string sessLine() const;

  // One request on the named pipe: "SESS", command ("EXEC" or "LGOT ..."), the lines (each with its line
  // end) and "DONE"; everything after "DONE".
  std::string request(const std::string& command, const std::vector<std::string>& lines);
  std::string get(const std::vector<std::string>& lines) { return request("EXEC", lines); }
  // Ends the session with "EXIT" on the pipe and waits for the process; its exit status.
  int exit();

 private:
  std::unique_ptr<ConndProcess> process_;
  std::string firstPage_;
  std::string key_;
};

// Where the debug log stands now, and the statements ("CAPI-ZST::[...]") it records from there on.
class DebugLogMark {
 public:
  explicit DebugLogMark(const TestInstallation& installation);
  std::vector<std::string> statements() const;
  std::string text() const;

 private:
  std::string path_;
  std::size_t offset_;
};

// text URL-encoded, as the front ends send value blocks.
std::string urlEncode(const std::string& text);

// The lines of a log file from offset on, without the date and process id that lead each line.
std::vector<std::string> logLines(const std::string& path);

#endif  // MORVANE_CONND_TESTS_PROCESSINGTESTSUPPORT_H_
