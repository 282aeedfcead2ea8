// The handler of SIGTERM and SIGINT that removes a process's files and ends it.
#include "lib/platform/TerminationCleanup.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

// Set once, before the handler is installed, and never changed: the handler only reads it.
std::vector<std::string>* filesToRemove = nullptr;

void removeAndEnd(int) {
  if (filesToRemove != nullptr) {
    for (const std::string& file : *filesToRemove) unlink(file.c_str());
  }
  _exit(0);
}

}  // namespace

bool TerminationCleanup::removeOnTermination(std::vector<std::string> files) {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return true;
  filesToRemove = new std::vector<std::string>(std::move(files));
  struct sigaction action {};
  action.sa_handler = removeAndEnd;
  sigfillset(&action.sa_mask);
  return sigaction(SIGTERM, &action, nullptr) == 0 && sigaction(SIGINT, &action, nullptr) == 0;
}
