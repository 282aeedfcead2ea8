// The exchange of a CGI program: the request lives in the process's environment and standard streams.
#include "frontend/CgiExchange.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lib/platform/Socket.h"

namespace {

class ProcessExchange : public CgiExchange {
 public:
  const char* variable(const char* name) const override { return std::getenv(name); }
  long readInput(char* buffer, std::size_t size) override {
    for (;;) {
      ssize_t got = ::read(STDIN_FILENO, buffer, size);
      if (got < 0 && errno == EINTR) continue;
      return static_cast<long>(got);
    }
  }
  bool writeOutput(const char* data, std::size_t size) override {
    return Socket::writeAll(STDOUT_FILENO, data, size);
  }
  // The web servers start CGI programs with a pipe as their standard output, which a socket splices into.
  bool canMoveOutput() const override {
    static const bool pipe = Socket::isPipe(STDOUT_FILENO);
    return pipe;
  }
  int moveOutput(int socket, const std::function<void(std::size_t)>& moved) override {
    return Socket::spliceToPipe(socket, STDOUT_FILENO, moved);
  }
  void writeLog(const char* line, std::size_t size) override {
    ssize_t ignored = ::write(STDERR_FILENO, line, size);
    (void)ignored;
  }
};

}  // namespace

int CgiExchange::moveOutput(int, const std::function<void(std::size_t)>&) { return EINVAL; }

CgiExchange& CgiExchange::process() {
  static ProcessExchange* exchange = new ProcessExchange;
  return *exchange;
}
