// The CGI program, installed as zdb-login.exe and linked as zdb-get.exe, zdb-logout.exe and zdb-io.exe: the
// name it was started under selects the request kind.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/ErrorPage.h"
#include "frontend/MorvaneCGI.h"
#include "frontend/RequestInfo.h"
#include "lib/Boundary.h"
#include "lib/Exception.h"
#include "lib/ProgramOptions.h"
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

// The usage of the program under whichever of its four names it runs.
std::string usageOf(const char* program) {
  return std::string("Usage: ") + program +
         " [--help | --version]\n"
         "The Morvane CGI front end, installed as zdb-login.exe, zdb-get.exe, zdb-logout.exe and zdb-io.exe\n"
         "in the folder cgi-bin of the installation; the name it runs under selects the request. A web server\n"
         "runs it with the request in the CGI variables; see the administrator's guide for the configuration.\n";
}

// A web server sets GATEWAY_INTERFACE and may pass the words of a search query as arguments, which are
// none of the program's business then; only a program run from a shell answers options.
int answerShellOptions(int argc, char** argv, const char* program) {
  if (std::getenv("GATEWAY_INTERFACE") != nullptr) return ProgramOptions::kGoOn;
  const std::string usage = usageOf(program);
  return ProgramOptions(program, usage.c_str()).answer(argc, argv);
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
  // One request per process: the product key is read once, not once for each value the request needs.
  System::keepProductValues();
  const char* path = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  System::setProgramPath(path);
  const char* slash = std::strrchr(path, '/');
  const char* program = slash != nullptr ? slash + 1 : path;

  if (int status = answerShellOptions(argc, argv, program); status != ProgramOptions::kGoOn) return status;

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
  } catch (...) {
    // Not a failure the front end knows: the browser gets the page of a request it could not make sense of,
    // and the web server's error log the line.
    const std::string line =
        std::string(program) + ": " + boundary::unexpectedLine("the request", "it ends.") + "\n";
    if (!cgi.answered()) {
      try {
        RequestInfo().writeError(ErrorPage::SyntaxError);
      } catch (...) {
      }
    }
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    return 1;
  }
  return 0;
}
