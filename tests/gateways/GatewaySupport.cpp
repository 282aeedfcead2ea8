// Helpers of the tests of several gateways.
#include "tests/gateways/GatewaySupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/TestChild.h"
#include "testing/TestConnection.h"

// The search resumes behind the inserted text, so a replacement that contains from is not replaced
// again: "a" to "aa" turns "aba" into "aabaa" and ends. from must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string guideConfiguration() {
  std::string guide = readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/docs/admin-guide.md");
  size_t start = guide.find("```nginx\n");
  if (start == std::string::npos) return std::string();
  // Skips the opening fence: three backticks, "nginx" and the newline make 9 characters.
  start += 9;
  // The + 1 keeps the newline that ends the block's last line; without a closing fence the rest of
  // the guide is returned.
  return guide.substr(start, guide.find("\n```", start) - start + 1);
}

Nginx::Nginx(const std::string& configuration,
             const std::vector<std::pair<std::string, std::string>>& replacements, int port)
    : port_(port) {
  chmod(folder_.path().c_str(), 0755);
  std::string site = configuration;
  // Replacements run in order, so a later one also sees text put in by an earlier one.
  for (const auto& [from, to] : replacements) site = replaceAll(site, from, to);
  writeWholeFile(folder_.file("gateways.conf"), site);
  const std::string f = folder_.path();
  // With the daemon off, the forked process stays nginx's master, so pid_ is the one to wait for
  // and signal.
  writeWholeFile(folder_.file("nginx.conf"),
                 "daemon off;\nworker_processes 1;\npid " + f + "/nginx.pid;\nerror_log " + f +
                     "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + f +
                     "/access.log;\n  client_body_temp_path " + f + "/body;\n  proxy_temp_path " + f +
                     "/proxy;\n  fastcgi_temp_path " + f + "/fastcgi;\n  uwsgi_temp_path " + f +
                     "/uwsgi;\n  scgi_temp_path " + f + "/scgi;\n  include " + f + "/gateways.conf;\n}\n");
  pid_ = fork();
  if (pid_ == 0) {
    execl(MORVANE_NGINX, MORVANE_NGINX, "-p", f.c_str(), "-c", (f + "/nginx.conf").c_str(), "-e",
          (f + "/error.log").c_str(), static_cast<char*>(nullptr));
    // _exit keeps a failed exec from running the test program's exit handlers in the child.
    _exit(127);
  }
  // Up to 3000 tries 10 ms apart, about 30 seconds; an accepted connection is the sign of
  // readiness.
  for (int i = 0; i < 3000 && pid_ > 0; i++) {
    int fd = connectToLoopback(port_);
    if (fd >= 0) {
      close(fd);
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  failure_ = "nginx did not start:\n" + readWholeFile(folder_.file("error.log"));
}

Nginx::~Nginx() {
  if (pid_ > 0) {
    // SIGQUIT asks nginx for a graceful stop, letting requests in progress finish.
    kill(pid_, SIGQUIT);
    waitWithin(pid_, std::chrono::seconds(30));
  }
}
