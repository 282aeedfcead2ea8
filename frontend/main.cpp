// The CGI program, installed as zdb-login.exe and linked as zdb-get.exe, zdb-logout.exe and zdb-io.exe: the
// name it was started under selects the request kind.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "frontend/ErrorPage.h"
#include "frontend/MorvaneCGI.h"
#include "frontend/RequestInfo.h"
#include "lib/Exception.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

// A web server may start the program with a standard descriptor closed; the first socket or file opened
// would then take its place and receive what is meant for the browser or the log.
void keepStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        dup2(null, fd);
        close(null);
      }
    }
  }
}

// One line for the web server's error log.
void report(const char* program, const Exception& failure) {
  String line(program);
  line.append(": ").append(failure.name());
  if (failure.message() != nullptr) line.append(": ").append(failure.message());
  line.append("\n");
  ssize_t ignored = write(STDERR_FILENO, line.text(), static_cast<std::size_t>(line.length()));
  (void)ignored;
}

}  // namespace

int main(int argc, char** argv) {
  keepStandardDescriptors();
  const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  System::setProgramPath(path);
  const char* slash = std::strrchr(path, '/');
  const char* program = slash != nullptr ? slash + 1 : path;

  MorvaneCGI cgi(program);
  try {
    cgi.run();
  } catch (const Exception& failure) {
    // A request cut short before anything reached the browser still gets a page that says why.
    if (!cgi.answered()) {
      try {
        RequestInfo().writeError(ErrorPage::codeOf(failure));
      } catch (const ClientGoneException&) {
        // Nobody is left to read the page; the log line below still says what happened.
      }
    }
    report(program, failure);
    return 1;
  }
  return 0;
}
