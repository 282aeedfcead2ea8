// Password input without echo.
#include "zdb/mvdb/PasswordInput.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace mvdb {
namespace {

// The terminal settings to put back when a signal ends the program while echo is off.
struct termios savedTerminal;
// Shared with the signal handler, hence volatile sig_atomic_t. While it is 0, neither the handler
// nor ~EchoOff touches the terminal settings.
volatile sig_atomic_t echoIsOff = 0;

// Raising the signal again under its default action lets the process end by that signal, so the
// calling shell sees the true cause instead of an ordinary exit.
void restoreAndDie(int signal) {
  if (echoIsOff) tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Turns echo off for its lifetime.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return;
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With ECHO off, ECHONL still shows the line end, so the next prompt or message starts on a
    // new line.
    quiet.c_lflag |= ECHONL;
    oldInt_ = ::signal(SIGINT, restoreAndDie);
    oldTerm_ = ::signal(SIGTERM, restoreAndDie);
    oldHup_ = ::signal(SIGHUP, restoreAndDie);
    // TCSAFLUSH drops whatever was typed before echo went off, so keys hit early do not become
    // part of the password.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0) echoIsOff = 1;
  }
  ~EchoOff() {
    if (echoIsOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    echoIsOff = 0;
    if (oldInt_ != nullptr) ::signal(SIGINT, oldInt_);
    if (oldTerm_ != nullptr) ::signal(SIGTERM, oldTerm_);
    if (oldHup_ != nullptr) ::signal(SIGHUP, oldHup_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  sighandler_t oldInt_ = nullptr;
  sighandler_t oldTerm_ = nullptr;
  sighandler_t oldHup_ = nullptr;
};

// One line from standard input without its line end; false at the end of input before any character.
bool readLine(std::string& line) {
  line.clear();
  bool any = false;
  char c;
  while (true) {
    // Reading one byte at a time, without a buffer, leaves everything after the line end unread in
    // standard input.
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Set before the line end is tested, so an empty line returns true with empty text, while end
    // of input or a read error at the start returns false. "abc" without a line end is still a
    // line.
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

std::string promptOnTerminal(const std::string& prompt) {
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  // Lives until the function returns or throws, so echo comes back even when readLine finds
  // nothing.
  EchoOff quiet;
  std::string line;
  if (!readLine(line)) throw zdb::Error(ZDB_E_ARGUMENT, "No password was entered.");
  return line;
}

}  // namespace

std::string readPassword(const std::string& prompt, bool confirm) {
  std::string password;
  if (isatty(STDIN_FILENO)) {
    password = promptOnTerminal(prompt);
    // Each prompt has its own EchoOff, so echo is back on between the two. Piped input is read
    // once, and confirm has no effect there.
    if (confirm && promptOnTerminal("Retype the password: ") != password) {
      throw zdb::Error(ZDB_E_ARGUMENT, "The two passwords differ.");
    }
  } else if (!readLine(password)) {
    throw zdb::Error(ZDB_E_ARGUMENT, "No password on standard input.");
  }
  // Covers both sources; on a terminal with confirm, an empty password is refused only after it
  // was typed twice.
  if (password.empty()) throw zdb::Error(ZDB_E_ARGUMENT, "The password must not be empty.");
  return password;
}

}  // namespace mvdb
