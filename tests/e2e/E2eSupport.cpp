// Helpers of the end-to-end tests.
#include "tests/e2e/E2eSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/BuildInstall.h"
#include "testing/Installation.h"
#include "testing/ProgramRun.h"
#include "testing/TestChild.h"
#include "testing/TestConnection.h"
#include "testing/TestPatience.h"
#include "testing/TestPorts.h"

namespace {

// How long a test waits for a program or a server before it takes the silence as a failure.
constexpr auto kPatience = std::chrono::seconds(30);

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A completed connect is the whole test: nothing is sent, and the connection is closed at once.
bool accepts(int port) {
  int fd = connectToLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Runs command to its end; its standard output and error are collected into output.
int run(const std::vector<std::string>& command, std::string* output, const std::string& input = "") {
  ProgramRun how;
  how.command = command;
  how.input = input;
  how.errorIntoOutput = true;
  how.patience = kPatience;
  ProgramResult result = runProgram(how);
  // Callers that need the exit status alone pass a null output.
  if (output != nullptr) *output = result.out;
  return result.status;
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lowerCase(key) == lowerCase(name)) return value;
  }
  return std::nullopt;
}

// The values stay separate rather than joined, because CookieJar::take parses each one as a cookie
// of its own.
std::vector<std::string> HttpResponse::setCookies() const {
  std::vector<std::string> lines;
  for (const auto& [key, value] : headers) {
    if (lowerCase(key) == "set-cookie") lines.push_back(value);
  }
  return lines;
}

void CookieJar::take(const HttpResponse& response) {
  for (const std::string& line : response.setCookies()) {
    // For "a=1; Path=/" equals is 1 and end is 3, so the name is "a" and the value has 3 - 1 - 1 =
    // 1 character, "1". Without a semicolon the value runs to the end of the line; a line with no
    // equals sign is skipped.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string name = line.substr(0, equals);
    std::size_t end = line.find(';', equals);
    std::string value =
        line.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
    // The line is lowered first, so the attribute is found in whatever case the server writes it.
    // Removing a cookie that the jar does not hold changes nothing.
    if (lowerCase(line).find("max-age=0") != std::string::npos) {
      cookies_.erase(name);
    } else {
      cookies_[name] = value;
    }
  }
}

// The map orders the cookies by name, so the text does not depend on the order they arrived in:
// b=2 taken before a=1 still gives "a=1; b=2".
std::string CookieJar::header() const {
  std::string text;
  for (const auto& [name, value] : cookies_) {
    if (!text.empty()) text += "; ";
    text += name + "=" + value;
  }
  return text;
}

// An optional keeps a cookie with an empty value apart from one that is not there.
std::optional<std::string> CookieJar::get(const std::string& name) const {
  auto found = cookies_.find(name);
  return found == cookies_.end() ? std::nullopt : std::optional<std::string>(found->second);
}

pid_t spawn(const std::vector<std::string>& command, int input, int output) {
  std::vector<char*> argv;
  // argv holds pointers into command's own strings, so command must stay unchanged until the fork;
  // the child then has its own copy of both. execvp needs the closing null pointer.
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    // A negative descriptor stands for /dev/null. dup2 clears close-on-exec on its copy, so a log
    // opened with O_CLOEXEC still reaches the new program as descriptors 1 and 2, while the
    // original descriptor closes at the exec.
    dup2(input >= 0 ? input : null, 0);
    dup2(output >= 0 ? output : null, 1);
    dup2(output >= 0 ? output : null, 2);
    execvp(argv[0], argv.data());
    // Reached when execvp fails. _exit skips the exit handlers and the stdio buffers copied from
    // the test process, which would otherwise run or be written twice; 127 is the shell's status
    // for a command that was not found.
    _exit(127);
  }
  return pid;
}

// Builds the installation step by step: environment, database, ports, installed build, demo, web
// address, computer name. A step that fails records its reason and returns early, so the object
// still exists, its destructor cleans up, and startServers refuses to run. The registry and event
// log variables come first because the programs run afterwards inherit them.
E2eInstallation::E2eInstallation(zdb::Backend backend, const std::string& database, const E2eLayout& layout) {
  // The web server runs as its own account (when the test runs as root), which must pass through this folder
  // to reach the programs; it may not list it.
  std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
  registry_.emplace("MORVANE_REGISTRY", (folder_.path() + "/reg").c_str());
  eventLog_.emplace("MORVANE_EVENTLOG", eventLog().c_str());
  if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty()) {
    fail("lighttpd and curl are needed (scripts/install-deps.sh installs them)");
    return;
  }
  // A list builds each element in place and does not move it later, as a growing vector would. It
  // lives until the constructor returns, which covers the run of the script.
  std::list<ScopedEnv> demoSettings;  // for demo/setup-demo.sh only
  if (backend == zdb::Backend::Postgresql) {
    conninfo_ = database;
    if (conninfo_.empty()) {
      // Without a conninfo from the caller the installation runs its own server, held in server_
      // for as long as the installation lives.
      server_ = std::make_unique<zdbtest::PgServer>();
      if (!server_->unavailable().empty()) {
        fail("PostgreSQL cannot run here: " + server_->unavailable());
        return;
      }
      conninfo_ = server_->conninfo("gallery");
    }
    demoSettings.emplace_back("MORVANE_DEMO_DATABASE", "postgresql");
    demoSettings.emplace_back("MORVANE_DEMO_CONNINFO", conninfo_.c_str());
    // Three cases: no database given makes the gallery on the own server; a given one with
    // makeDatabase makes it there; a given one without it joins the gallery that is already there.
    if (!database.empty() && !layout.makeDatabase) {
      // A further gateway over the database another installation made: its own visitor account.
      demoSettings.emplace_back("MORVANE_DEMO_JOIN", "1");
      demoSettings.emplace_back(
          "MORVANE_DEMO_VISITOR",
          ("visitor" + std::to_string(getpid()) + "_" + std::to_string(unusedPort())).c_str());
    }
  }
  webServer_ = layout.webServer;
  nginx_ = layout.nginx;
  // The ports are settled before the script runs, since it receives all three as arguments.
  webPort_ = layout.webPort != 0 ? layout.webPort : unusedPort();
  dispatcherPort_ = layout.dispatcherPort != 0 ? layout.dispatcherPort : unusedPort();
  publicPort_ = layout.publicPort != 0 ? layout.publicPort : unusedPort();
  const std::string build = layout.buildDir.empty() ? std::string(MORVANE_BUILD_DIR) : layout.buildDir;
  const std::string source = layout.sourceDir.empty() ? std::string(MORVANE_SOURCE_DIR) : layout.sourceDir;

  // The prefix must stay in step with location(), which names the same folder with a slash at its
  // end.
  if (ProgramResult installed = installBuild({.prefix = folder_.path() + "/P", .buildDir = build});
      installed.status != 0) {
    fail("cmake --install failed:\n" + installed.out);
    return;
  }
  std::string output;
  if (run({"bash", source + "/demo/setup-demo.sh", location(), std::to_string(webPort_),
           std::to_string(dispatcherPort_), std::to_string(publicPort_)},
          &output) != 0) {
    fail("demo/setup-demo.sh failed:\n" + output);
    return;
  }
  // This edits the configuration after the script has run. If the expected line is missing the
  // installation fails here, rather than leaving the server on the loopback address unnoticed.
  if (layout.webAddress != "127.0.0.1") {
    const std::string conf = location() + "lighttpd.conf";
    std::string text = readWholeFile(conf);
    const std::string loopback = "var.site_address = \"127.0.0.1\"";
    size_t at = text.find(loopback);
    if (at == std::string::npos) {
      fail("lighttpd.conf names no site address");
      return;
    }
    text.replace(at, loopback.size(), "var.site_address = \"" + layout.webAddress + "\"");
    writeWholeFile(conf, text);
  }
  // Comes last because mvreg is one of the installed programs.
  if (!setComputerName(computerName())) fail("the computer name cannot be set in the product key");
}

bool E2eInstallation::setComputerName(const std::string& name) const {
  return run({location() + "sbin/mvreg", "set",
              "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1", "COMPUTERNAME",
              name},
             nullptr) == 0;
}

// Processes must be gone before their files are. The members go after this body in reverse order
// of declaration, so folder_ is removed once the servers have been stopped, and server_, declared
// first, goes last.
E2eInstallation::~E2eInstallation() {
  stopServers();
  endLeftoverProcesses();
  registry_.reset();
  eventLog_.reset();
}

void E2eInstallation::fail(const std::string& what) {
  // The first failure is kept, since later ones may just follow from it.
  if (failure_.empty()) failure_ = what;
}

std::string E2eInstallation::site() const { return "http://127.0.0.1:" + std::to_string(webPort_); }

void E2eInstallation::writeServerEnvironment(const std::string& content) const {
  writeWholeFile(location() + "lib/server.env", content);
}

bool E2eInstallation::mvdb(const std::vector<std::string>& arguments) const {
  return mvdbWithInput(arguments, "");
}

bool E2eInstallation::mvdbWithInput(const std::vector<std::string>& arguments,
                                    const std::string& input) const {
  // The database option goes ahead of the caller's arguments, so callers pass the command and its
  // operands alone.
  std::vector<std::string> command{location() + "sbin/mvdb", "--db", location() + "db/gallery.dbenv"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run(command, nullptr, input) == 0;
}

bool E2eInstallation::startServers() {
  if (!failure_.empty()) return false;
  // Several processes share this log, and a restarted dispatcher opens it again; O_APPEND puts
  // each write at the end instead of over earlier output.
  int log = open((location() + "log/morvaned.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  dispatcher_ = spawn({location() + "sbin/morvaned"}, -1, log);
  const std::string fastCgiSocket = location() + "run/fcgi/mvfcgi.sock";
  if (webServer_ == WebServer::Nginx) {
    // As the web server's account, which nginx's workers reach its socket as.
    std::vector<std::string> command{location() + "sbin/mvfcgi", "--socket", fastCgiSocket};
    // Changing the account needs root; otherwise mvfcgi runs as the test's own user. setpriv
    // replaces itself with mvfcgi, so the pid from spawn is still the right one to signal and to
    // wait for.
    if (getuid() == 0) {
      command.insert(command.begin(),
                     {"setpriv", "--reuid=www-data", "--regid=www-data", "--init-groups", "--"});
    }
    fastCgi_ = spawn(command, -1, log);
    web_ = spawn({nginx_, "-p", location() + "nginx", "-c", "nginx.conf", "-e", webServerLog()}, -1, log);
  } else {
    const char* conf = webServer_ == WebServer::LighttpdCgi ? "lighttpd.conf" : "lighttpd-fastcgi.conf";
    // -D keeps lighttpd in the foreground, so web_ is the pid of the server itself and not of a
    // parent that exits at once.
    web_ = spawn({MORVANE_LIGHTTPD, "-D", "-f", location() + conf}, -1, log);
  }
  ::close(log);

  // The dispatcher's termination event exists once its listeners are open and its stop handler is set up.
  std::string event = "/dev/shm/sem.Morvane_" + std::to_string(dispatcher_);
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // WNOHANG lets the loop notice an early end without blocking. This call also collects the
    // process, so the pid is reset to -1 to keep stopServers from signalling a number the system
    // may have given to another process.
    if (waitpid(dispatcher_, nullptr, WNOHANG) == dispatcher_) {
      dispatcher_ = -1;
      fail("morvaned ended at its start:\n" + readWholeFile(location() + "log/morvaned.out"));
      return false;
    }
    if (waitpid(web_, nullptr, WNOHANG) == web_) {
      web_ = -1;
      fail("the web server ended at its start:\n" + readWholeFile(webServerLog()));
      return false;
    }
    if (fastCgi_ > 0 && waitpid(fastCgi_, nullptr, WNOHANG) == fastCgi_) {
      fastCgi_ = -1;
      fail("mvfcgi ended at its start:\n" + readWholeFile(location() + "log/morvaned.out"));
      return false;
    }
    // Ready means that the dispatcher's event exists, the web port accepts and, where mvfcgi was
    // started here, its socket exists. A negative fastCgi_ means there is none to wait for.
    if (std::filesystem::exists(event) && accepts(webPort_) &&
        (fastCgi_ < 0 || std::filesystem::exists(fastCgiSocket)))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Processes that did start keep running here; stopServers ends them, at the latest from the
  // destructor.
  fail("the servers did not come up in time");
  return false;
}

bool E2eInstallation::killAndRestartDispatcher() {
  if (dispatcher_ > 0) {
    kill(dispatcher_, SIGKILL);
    waitWithin(dispatcher_, kPatience);
  }
  int log = open((location() + "log/morvaned.out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  dispatcher_ = spawn({location() + "sbin/morvaned"}, -1, log);
  ::close(log);
  // The name holds the pid, so an event belonging to the killed dispatcher is not taken for the
  // new one's.
  const std::string event = "/dev/shm/sem.Morvane_" + std::to_string(dispatcher_);
  if (waitUntil([&] { return std::filesystem::exists(event); }, kPatience)) return true;
  fail("the restarted dispatcher did not come up in time");
  return false;
}

std::string E2eInstallation::webServerLog() const {
  return location() +
         (webServer_ == WebServer::Nginx ? "log/web/nginx-error.log" : "log/web/lighttpd-error.log");
}

// Stops from the front to the back: the web server first, so that no new requests come through it
// while the front end and the dispatcher end. Each pid is reset to -1, so a second call, such as
// the destructor's after a test's own, does nothing.
void E2eInstallation::stopServers() {
  if (web_ > 0) {
    kill(web_, SIGTERM);
    waitWithin(web_, kPatience);
    web_ = -1;
  }
  if (fastCgi_ > 0) {
    kill(fastCgi_, SIGTERM);
    waitWithin(fastCgi_, kPatience);
    fastCgi_ = -1;
  }
  if (dispatcher_ > 0) {
    kill(dispatcher_, SIGTERM);
    waitWithin(dispatcher_, kPatience);
    dispatcher_ = -1;
  }
}

void E2eInstallation::endLeftoverProcesses() {
  // Connection servers and CGI programs of this installation that outlived a failed test: every process whose
  // program lies in P, which is this test's own folder.
  killProcessesBelow(location());
}

namespace {

// Calls visit with the pid and the program of every process whose program can be read.
template <typename Visit>
void everyProcess(Visit visit) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string name = entry.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; a name made of digits is a process.
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    std::error_code unreadable;
    // The link cannot be read for kernel threads, for other users' processes without the rights to
    // them, or for a process that ended meanwhile; those are passed over.
    std::string program = std::filesystem::read_symlink(entry.path() / "exe", unreadable).string();
    if (!unreadable) visit(static_cast<pid_t>(std::stoi(name)), program);
  }
}

}  // namespace

std::vector<pid_t> processIdsOf(const std::string& path) {
  std::vector<pid_t> found;
  everyProcess([&](pid_t pid, const std::string& program) {
    // The whole path must match. Linux adds " (deleted)" to the link of a program whose file was
    // removed while it runs, so such a process is not counted.
    if (program == path) found.push_back(pid);
  });
  return found;
}

int processesOf(const std::string& path) { return static_cast<int>(processIdsOf(path).size()); }

void killProcessesBelow(const std::string& folder) {
  everyProcess([&](pid_t pid, const std::string& program) {
    // rfind at position 0 tests for a prefix. The folder should end in a slash, as location()
    // does: "/tmp/x/P/" does not match "/tmp/x/P2/prog", but "/tmp/x/P" would.
    if (program.rfind(folder, 0) == 0) kill(pid, SIGKILL);
  });
}

HttpResponse logIn(const std::string& site, CookieJar& jar, const std::string& environment,
                   const std::string& user, const std::string& password) {
  // The values go into the form as they stand, without URL encoding, so the caller must pass text
  // in which characters such as "&", "+" and "%" are already encoded.
  HttpResponse answer =
      httpRequest(site + "/cgi-bin/zdb-login.exe", jar.header(),
                  "WIT_env=" + environment + "&WIT_userid=" + user + "&WIT_passwd=" + password);
  // A request that failed carries no headers, so it leaves the jar as it was.
  jar.take(answer);
  return answer;
}

namespace {

HttpResponse curl(const std::string& url, const std::string& cookies, const std::optional<std::string>& form,
                  const std::vector<std::string>& headers, bool headOnly, const std::string& from) {
  // -i puts the headers ahead of the body in the output, and -I asks for them with HEAD. HTTP/1.1
  // keeps the status line in the form that is parsed below.
  std::vector<std::string> command{MORVANE_CURL, "-s", "-S",       headOnly ? "-I" : "-i",
                                   "--max-time", "30", "--http1.1"};
  if (!from.empty()) {
    command.push_back("--interface");
    command.push_back(from);
  }
  for (const std::string& header : headers) {
    command.push_back("-H");
    command.push_back(header);
  }
  if (!cookies.empty()) {
    command.push_back("-H");
    command.push_back("Cookie: " + cookies);
  }
  // The test is whether a form was given, not whether it has text, so an empty string still sends
  // a POST. --data-raw sends a leading "@" as it is instead of reading a file.
  if (form) {
    command.push_back("--data-raw");
    command.push_back(*form);
  }
  command.push_back(url);
  std::string output;
  HttpResponse response;
  // When curl fails, for instance at its time limit, the answer keeps status 0 even if part of it
  // had arrived.
  if (run(command, &output) != 0) return response;

  // The first blank line ends the headers; the body starts four characters later and may hold
  // further blank lines.
  std::size_t end = output.find("\r\n\r\n");
  if (end == std::string::npos) return response;
  std::istringstream head(output.substr(0, end));
  response.body = output.substr(end + 4);
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200 OK" the code stands at positions 9 to 11, which is why the line needs at
  // least 12 characters.
  if (line.rfind("HTTP/", 0) == 0 && line.size() >= 12) response.status = std::stoi(line.substr(9, 3));
  while (std::getline(head, line)) {
    // getline splits at the line feed and leaves the carriage return. The last header has none,
    // because the cut was made before it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splitting at the first colon keeps later ones in the value, as in a URL. For "Location: /a"
    // colon is 8 and value is 10, giving "/a"; a header with nothing after its colon gets an empty
    // value.
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value = line.find_first_not_of(' ', colon + 1);
    response.headers.emplace_back(line.substr(0, colon),
                                  value == std::string::npos ? "" : line.substr(value));
  }
  return response;
}

}  // namespace

HttpResponse httpRequest(const std::string& url, const std::string& cookies,
                         const std::optional<std::string>& form, const std::vector<std::string>& headers,
                         const std::string& from) {
  return curl(url, cookies, form, headers, false, from);
}

HttpResponse httpHead(const std::string& url, const std::string& cookies,
                      const std::vector<std::string>& headers) {
  return curl(url, cookies, std::nullopt, headers, true, "");
}

std::string computerName() { return Installation::computerName(); }

bool waitUntilEnded(pid_t pid) {
  // An ended process keeps its /proc entry until its parent collects it, so the entry's absence
  // shows both.
  return waitUntil([pid] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }, kPatience);
}
