// The CGI program, installed as zdb-login.exe and linked as zdb-get.exe, zdb-logout.exe and zdb-io.exe: the
// name it was started under selects the request kind.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/CgiExchange.h"
#include "frontend/MorvaneCGI.h"
#include "lib/ProgramOptions.h"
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
         "in the folder cgi-bin of the installation; the name it runs under selects the request. A web "
         "server\n"
         "runs it with the request in the CGI variables; see the administrator's guide for the "
         "configuration.\n";
}

// A web server sets GATEWAY_INTERFACE and may pass the words of a search query as arguments, which are
// none of the program's business then; only a program run from a shell answers options.
int answerShellOptions(int argc, char** argv, const char* program) {
  if (std::getenv("GATEWAY_INTERFACE") != nullptr) return ProgramOptions::kGoOn;
  const std::string usage = usageOf(program);
  return ProgramOptions(program, usage.c_str()).answer(argc, argv);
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

  return MorvaneCGI::serve(program, CgiExchange::process());
}
