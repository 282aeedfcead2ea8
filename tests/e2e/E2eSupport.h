// Helpers of the end-to-end tests: an installation of the test's own made with "cmake --install" and laid out
// with the demo gallery, the dispatcher and lighttpd running on it, and HTTP requests made with curl.
#ifndef MORVANE_TESTS_E2E_E2ESUPPORT_H_
#define MORVANE_TESTS_E2E_E2ESUPPORT_H_

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/TestChild.h"
#include "testing/TestFiles.h"
#include "zdb/DbEnvFile.h"
#include "zdb/tests/PgServer.h"

// An HTTP answer as the browser gets it.
struct HttpResponse {
  int status = 0;  // 0 when no answer came
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (compared ignoring case), or nothing.
  std::optional<std::string> header(const std::string& name) const;
  // Every Set-Cookie header, in order.
  std::vector<std::string> setCookies() const;
};

// The cookies a browser keeps for the site: set by Set-Cookie, removed by Max-Age=0.
class CookieJar {
 public:
  void take(const HttpResponse& response);
  // The Cookie header's text, empty when there are none.
  std::string header() const;
  std::optional<std::string> get(const std::string& name) const;
  void set(const std::string& name, const std::string& value) { cookies_[name] = value; }

 private:
  std::map<std::string, std::string> cookies_;
};

// The web server in front and the front end it runs: lighttpd with the CGI programs, lighttpd with the
// FastCGI front end mvfcgi (which lighttpd starts), nginx with mvfcgi (which the installation starts beside
// it, as the web server's account).
enum class WebServer { LighttpdCgi, LighttpdFastCgi, Nginx };

// What an installation is made of, where it is not this build on free ports: a load run that compares two
// builds lays each one out with the demo of its own tree, on ports it chose itself.
struct E2eLayout {
  std::string buildDir;   // the build to install; empty: the build these programs belong to
  std::string sourceDir;  // the tree whose demo/setup-demo.sh lays it out; empty: this tree
  int webPort = 0;        // each port 0: a free one, claimed as the tests claim theirs
  int dispatcherPort = 0;
  int publicPort = 0;
  WebServer webServer = WebServer::LighttpdCgi;
  std::string nginx;  // the nginx program, for WebServer::Nginx
  // The address the web server listens on: a gateway host of a test's network takes the router's requests on
  // all of its own.
  std::string webAddress = "127.0.0.1";
  // With a database given: the gallery is made in it, as by the first gateway over a server of the test's
  // own.
  bool makeDatabase = false;
};

// A fresh folder under /tmp with its own registry ($MORVANE_REGISTRY), event log ($MORVANE_EVENTLOG), the
// build installed into P and the demo gallery laid out in it (demo/setup-demo.sh) on free ports; on
// PostgreSQL the gallery is a database of a server of the installation's own, unless database names one
// (conninfo) that another installation made. Processes still running from P at the end are ended; the folder
// is removed.
class E2eInstallation {
 public:
  explicit E2eInstallation(zdb::Backend backend = zdb::Backend::Sqlite, const std::string& database = "",
                           const E2eLayout& layout = {});
  ~E2eInstallation();
  E2eInstallation(const E2eInstallation&) = delete;
  E2eInstallation& operator=(const E2eInstallation&) = delete;

  // Empty when the installation is complete; otherwise what went wrong.
  const std::string& failure() const { return failure_; }
  std::string location() const { return folder_.path() + "/P/"; }
  std::string eventLog() const { return folder_.path() + "/events.log"; }
  int webPort() const { return webPort_; }
  // "http://127.0.0.1:" + the web port.
  std::string site() const;

  void writeServerEnvironment(const std::string& content) const;
  // The conninfo of the gallery database on PostgreSQL; empty on SQLite.
  const std::string& conninfo() const { return conninfo_; }
  // The PostgreSQL server's log, when the installation runs one.
  std::string databaseLog() const { return server_ ? server_->log() : std::string(); }
  // The installation's own PostgreSQL server, or null.
  const zdbtest::PgServer* databaseServer() const { return server_.get(); }
  // Sets the product key's computer name, which the gateway's cookies carry.
  bool setComputerName(const std::string& name) const;
  // Runs P/sbin/mvdb on the gallery database; false when it fails.
  bool mvdb(const std::vector<std::string>& arguments) const;
  // The same with input on its standard input (a password).
  bool mvdbWithInput(const std::vector<std::string>& arguments, const std::string& input) const;

  // Starts morvaned and the web server (with mvfcgi where it needs one started) and waits until they serve;
  // false (with failure() telling why) otherwise.
  bool startServers();
  // Stops them: the dispatcher through SIGTERM, which ends its connection servers.
  void stopServers();
  pid_t dispatcherPid() const { return dispatcher_; }
  pid_t webServerPid() const { return web_; }
  // The FastCGI front end that the installation started beside nginx, -1 for none.
  pid_t fastCgiPid() const { return fastCgi_; }
  // The web server's error log.
  std::string webServerLog() const;
  // Kills the dispatcher with SIGKILL, as a crash would end it (its connection servers stay), and starts a
  // new one in its place; false (with failure() telling why) when the new one does not come up.
  bool killAndRestartDispatcher();

 private:
  void fail(const std::string& what);
  void endLeftoverProcesses();

  std::unique_ptr<zdbtest::PgServer> server_;
  std::string conninfo_;
  TempDir folder_;
  std::string failure_;
  int webPort_ = 0;
  int dispatcherPort_ = 0;
  int publicPort_ = 0;
  pid_t dispatcher_ = -1;
  pid_t web_ = -1;
  pid_t fastCgi_ = -1;
  WebServer webServer_ = WebServer::LighttpdCgi;
  std::string nginx_;
  std::optional<ScopedEnv> registry_;
  std::optional<ScopedEnv> eventLog_;
};

// One request with curl: GET, or POST when form is given; cookies is the Cookie header's text (none when
// empty), headers further header lines ("Name: value"); from, when given, the local address the request
// leaves from (127.0.0.2: another client of the loopback). Redirects are not followed.
HttpResponse httpRequest(const std::string& url, const std::string& cookies = "",
                         const std::optional<std::string>& form = std::nullopt,
                         const std::vector<std::string>& headers = {}, const std::string& from = "");
// A login through the site's zdb-login.exe (site as "http://127.0.0.1:PORT") with the jar's cookies; the
// jar keeps the cookies the answer sets.
HttpResponse logIn(const std::string& site, CookieJar& jar, const std::string& environment,
                   const std::string& user, const std::string& password);

// The same request with the method HEAD.
HttpResponse httpHead(const std::string& url, const std::string& cookies = "",
                      const std::vector<std::string>& headers = {});

// Starts command (a program found on the PATH, and its arguments); its standard input is input (or
// /dev/null), its standard output and error go to output (or /dev/null). The caller ends and collects it.
pid_t spawn(const std::vector<std::string>& command, int input, int output);

// The processes running the program at path: how many, and their ids.
int processesOf(const std::string& path);
std::vector<pid_t> processIdsOf(const std::string& path);
// Kills with SIGKILL every process whose program lies below folder (a test's own installation).
void killProcessesBelow(const std::string& folder);

// The computer name of every installation (the kit's, never the machine's), as the servers put it into the
// cookie names.
std::string computerName();
// Waits until pid has ended and has been collected by its parent; false when it is still there after the
// time limit.
bool waitUntilEnded(pid_t pid);

#endif  // MORVANE_TESTS_E2E_E2ESUPPORT_H_
