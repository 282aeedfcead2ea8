// Apache httpd for the end-to-end tests.
#include "tests/apache/ApacheServer.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/TestChild.h"
#include "testing/TestConnection.h"
#include "testing/TestPatience.h"
#include "testing/TestPorts.h"

namespace {

// Runs one Apache httpd as a foreground child of the test, on the configuration inside an
// installation, and afterwards sifts its logs for trouble. ApachePort settles the port and
// publishes it in the environment, and ApacheServer then uses the same number to probe the server
// and build its URLs. The two configuration helpers only edit files, so their changes count for an
// httpd started after them. start() leaves the child's pid for stop(), which the destructor also
// calls. The patience below bounds the wait for start-up and the wait for the end.
constexpr auto kPatience = std::chrono::seconds(30);
constexpr const char* kAccount = "www-data";

// The options of the sanitizers inside httpd: httpd's own memory lives as long as its processes, so only
// the plug-in's tests under the test host look for leaks; every other finding ends the process and lands
// in the error log.
constexpr const char* kSanitizerOptions[] = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1",
                                             "UBSAN_OPTIONS=print_stacktrace=1"};

// An accepted TCP connection is proof enough; no request is sent, so the probe depends on no page
// or rule of the configuration.
bool answers(int port) {
  int fd = connectToLoopback(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

ApachePort::ApachePort(int port) : port_(port != 0 ? port : unusedPort()) {
  setting_.emplace("MORVANE_DEMO_APACHE_PORT", std::to_string(port_).c_str());
}

ApacheServer::ApacheServer(const E2eInstallation& installation, const ApachePort& port)
    : location_(installation.location()), port_(port.port()) {
  // httpd's children run as www-data: they must reach the installation below the test's private folder.
  const std::filesystem::path folder = std::filesystem::path(location_).parent_path().parent_path();
  // The location ends in a slash, so the first parent_path() drops only that: "/t/x/P/" gives
  // "/t/x/P", then "/t/x", the folder opened here.
  chmod(folder.c_str(), 0755);
}

ApacheServer::~ApacheServer() { stop(); }

// An empty answer means that httpd and its account are both there.
std::string ApacheServer::missing() {
  if (std::string(MORVANE_APACHE).empty())
    return "Apache httpd is needed (scripts/install-deps.sh installs it)";
  if (getpwnam(kAccount) == nullptr) return std::string("the account ") + kAccount + " is needed for httpd";
  return "";
}

void ApacheServer::configureBeforeInclude(const std::string& lines) const {
  const std::string path = location_ + "apache/httpd.conf";
  std::string configuration = readWholeFile(path);
  // The match begins at the newline before the first Include line, so adding 1 puts the new lines
  // directly above it. Without a match, npos + 1 wraps to 0 and they go to the top of the file.
  const std::size_t include = configuration.find("\nInclude ");
  configuration.insert(include + 1, lines + "\n");
  writeWholeFile(path, configuration);
}

void ApacheServer::setRulesAfterInclude(const std::string& lines) const {
  const std::string rules = location_ + "apache/site-rules.conf";
  const std::string path = location_ + "apache/httpd.conf";
  std::string configuration = readWholeFile(path);
  const std::string include = "Include \"" + rules + "\"\n";
  // The directive is added once, at the very end; later calls find it and only replace the rules
  // file. The configuration must end in a newline for the directive to stand on its own line.
  if (configuration.find(include) == std::string::npos) writeWholeFile(path, configuration + include);
  writeWholeFile(rules, lines + "\n");
}

bool ApacheServer::start() {
  const std::string configuration = location_ + "apache/httpd.conf";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string text = *variable;
    // Inherited sanitizer options are dropped, since a second entry of the same name would leave
    // it open which one counts.
    if (text.rfind("ASAN_OPTIONS=", 0) != 0 && text.rfind("UBSAN_OPTIONS=", 0) != 0)
      environment.push_back(text);
  }
  if (!std::string(MORVANE_ASAN_RUNTIME).empty()) {
    // The ASan runtime has to be loaded ahead of other libraries, which preloading achieves for a
    // host program built without it.
    environment.push_back(std::string("LD_PRELOAD=") + MORVANE_ASAN_RUNTIME);
    environment.insert(environment.end(), std::begin(kSanitizerOptions), std::end(kSanitizerOptions));
  }
  std::vector<char*> envp;
  // These pointers reach into the strings of the vector, which must not change from here until
  // execve.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  const std::string output = location_ + "log/apache.out";
  // FOREGROUND keeps httpd from detaching, so the forked pid remains the server that waitpid and
  // kill address.
  std::vector<std::string> command = {MORVANE_APACHE, "-f", configuration, "-DFOREGROUND"};
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDONLY);
    // Appending keeps the output of earlier starts for errorLines().
    int log = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve fails; _exit spares the child the test's exit handlers and buffered
    // output.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      // The child is already reaped, so stop() must not signal a pid the system may reuse.
      pid_ = -1;
      failure_ = "httpd ended at its start:\n" + readWholeFile(output) +
                 readWholeFile(location_ + "log/web/apache-error.log");
      return false;
    }
    if (answers(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The pid stays set here, so stop() still ends an httpd that is merely slow.
  failure_ = "httpd did not come up in time";
  return false;
}

void ApacheServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitWithin(pid_, kPatience);
  pid_ = -1;
}

std::string ApacheServer::site() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ApacheServer::errorLog() const { return readWholeFile(location_ + "log/web/apache-error.log"); }

std::vector<std::string> ApacheServer::errorLines(const std::vector<std::string>& expected) const {
  // The module name may be empty: "[core:error]" and "[:error]" both match, "[core:notice]" does
  // not.
  static const std::regex bad(
      R"(\[[a-z_]*:(error|crit|alert|emerg)\]|AddressSanitizer|LeakSanitizer|runtime error|Segmentation fault|exit signal)");
  std::vector<std::string> lines;
  std::istringstream log(errorLog() + readWholeFile(location_ + "log/apache.out"));
  for (std::string line; std::getline(log, line);) {
    // A request that the configuration denies, or whose credentials fail, is logged as an error too; the
    // tests make such requests.
    if (!std::regex_search(line, bad)) continue;
    bool isExpected = false;
    // Plain substring match: an empty expected text would excuse every line.
    for (const std::string& text : expected) isExpected = isExpected || line.find(text) != std::string::npos;
    if (isExpected) continue;
    if (line.find("AH01630:") == std::string::npos && line.find("AH01617:") == std::string::npos &&
        line.find("AH01618:") == std::string::npos)
      lines.push_back(line);
  }
  return lines;
}
