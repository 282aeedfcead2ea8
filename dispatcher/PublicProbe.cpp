// Starting a probe with an environment block of its own, and collecting it when it ends.
#include "dispatcher/PublicProbe.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dispatcher/PoolRequest.h"
#include "lib/Exception.h"
#include "lib/Runnable.h"
#include "lib/Thread.h"
#include "lib/platform/ChildProcess.h"

// Copies the process's variables except four request variables, appends its own values for those,
// and passes the list to the spawned program as a null-terminated pointer array. A separate thread
// then waits for the exit, so the caller returns at once.
extern char** environ;

namespace {

// The check for "=" keeps a longer name from matching: "REMOTE_HOST" fits "REMOTE_HOST=a" but not
// "REMOTE_HOSTS=a".
bool hasName(const char* variable, const char* name) {
  std::size_t length = std::strlen(name);
  return std::strncmp(variable, name, length) == 0 && variable[length] == '=';
}

// Collects an ended probe, so that it leaves no zombie behind.
class ProbeCollector : public Runnable {
 public:
  explicit ProbeCollector(pid_t pid) : pid_(pid) {}
  void run() override {
    if (ChildProcess::waitForExit(pid_)) ChildProcess::reap(pid_);
  }

 private:
  pid_t pid_;
};

}  // namespace

std::vector<std::string> PublicProbe::environment(const char* query, const char* cookie) {
  std::vector<std::string> variables;
  constexpr const char* kRequestVariables[] = {"REQUEST_METHOD", "REMOTE_HOST", "QUERY_STRING",
                                               "HTTP_COOKIE"};
  for (char** each = environ; *each != nullptr; ++each) {
    bool ours = false;
    for (const char* name : kRequestVariables) ours = ours || hasName(*each, name);
    // Leaving out inherited values means each of the four names appears once in the block, with
    // the value appended below.
    if (!ours) variables.emplace_back(*each);
  }
  variables.push_back(std::string("REQUEST_METHOD=") + poolrequest::kMethod);
  variables.push_back(std::string("REMOTE_HOST=") + poolrequest::kClientName);
  variables.push_back(std::string("QUERY_STRING=") + query);
  variables.push_back(std::string("HTTP_COOKIE=") + cookie);
  return variables;
}

int PublicProbe::start(const String& program, const std::vector<std::string>& environment) {
  std::vector<char*> block;
  block.reserve(environment.size() + 1);
  // The block only points into the strings of environment, which must stay unchanged until spawn
  // returns.
  for (const std::string& variable : environment) block.push_back(const_cast<char*>(variable.c_str()));
  block.push_back(nullptr);
  pid_t pid = ChildProcess::spawn(program.text(), -1, STDOUT_FILENO, block.data());
  // A failure that left errno at 0 still needs a nonzero result, since 0 tells the caller that the
  // probe started.
  if (pid < 0) return errno != 0 ? errno : ENOEXEC;
  auto* collector = new Thread(new ProbeCollector(pid), 1);
  try {
    collector->start();
  } catch (const Exception&) {
    // The probe runs all the same; only its exit status stays uncollected.
    delete collector;
  }
  return 0;
}
