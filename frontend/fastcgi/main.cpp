// mvfcgi, the FastCGI front end: one long-running program that serves the four front-end programs' requests
// for lighttpd's mod_fastcgi and nginx's fastcgi_pass over a Unix socket, each request as the CGI program
// would answer it. lighttpd started with bin-path hands the listening socket over as standard input; started
// otherwise, the program listens at the path of --socket.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/MorvaneCGI.h"
#include "frontend/RequestInfo.h"
#include "frontend/fastcgi/FcgiServer.h"
#include "lib/Exception.h"
#include "lib/ProgramOptions.h"
#include "lib/Protocol.h"
#include "lib/System.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace {

constexpr const char* kProgram = "mvfcgi";
constexpr int kDefaultThreads = 32;
constexpr int kMostThreads = 4096;
constexpr int kBacklog = 4096;

constexpr const char* kUsage =
    "Usage: mvfcgi [--socket PATH] [--threads N] | --help | --version\n"
    "The Morvane FastCGI front end: serves the requests of the four CGI front-end programs (the one\n"
    "that a request's SCRIPT_NAME names) to a web server over a Unix socket.\n"
    "  --socket PATH  listen at PATH (made with mode 0600 in a folder of mode 0700); without it the\n"
    "                 listening socket is standard input, as lighttpd's bin-path hands it over\n"
    "  --threads N    serve at most N requests at once (1 to 4096; default 32); the others wait\n";

// The front-end program that a request's SCRIPT_NAME names by its last part, or null for any other.
const char* programOf(const char* scriptName) {
  if (scriptName == nullptr) return nullptr;
  const char* slash = std::strrchr(scriptName, '/');
  const char* name = slash != nullptr ? slash + 1 : scriptName;
  for (const char* program :
       {protocol::kLoginProgram, protocol::kGetProgram, protocol::kLogoutProgram, protocol::kIOProgram}) {
    if (std::strcmp(name, program) == 0) return program;
  }
  return nullptr;
}

int serveRequest(FcgiRequest& request) {
  if (request.tooLarge()) {
    // Refused before anything is decoded, as the CGI refuses a request beyond its limits.
    try {
      RequestInfo(request).writeTooLarge();
    } catch (const ClientGoneException&) {
    }
    const std::string line = std::string(kProgram) + ": the parameters of a request came to more than " +
                             std::to_string(FcgiConnection::maxParamBytes()) + " bytes\n";
    request.writeLog(line.c_str(), line.size());
    return 1;
  }
  const char* program = programOf(request.variable("SCRIPT_NAME"));
  if (program == nullptr) {
    constexpr const char* kNotFound = "Status: 404 Not Found\r\nContent-type: text/plain\r\n\r\nNot found.\n";
    request.writeOutput(kNotFound, std::strlen(kNotFound));
    return 1;
  }
  return MorvaneCGI::serve(program, request);
}

// The value of --threads, or 0 when it is no number in range.
int threadsOf(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 1 || value > kMostThreads) return 0;
  return static_cast<int>(value);
}

void fail(const std::string& what) {
  const std::string line = std::string(kProgram) + ": " + what + "\n";
  Socket::writeAll(2, line.c_str(), line.size());
}

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options(kProgram, kUsage, 2);
  options.accept("--socket", ProgramOptions::TakesValue).accept("--threads", ProgramOptions::TakesValue);
  if (int status = options.answer(argc, argv); status != ProgramOptions::kGoOn) return status;
  const char* socketPath = nullptr;
  int threads = kDefaultThreads;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--socket") == 0)
      socketPath = argv[++i];
    else if (std::strcmp(argv[i], "--threads") == 0 && (threads = threadsOf(argv[++i])) == 0) {
      fail(std::string("--threads takes a number from 1 to ") + std::to_string(kMostThreads));
      return 2;
    }
  }
  System::setProgramPath(argv[0]);
  // Every request asks for the product key's values; read from the registry each time, they would cost
  // each request its system calls and queue all the workers on one lock.
  System::keepProductValuesWhileUnchanged();
  if (std::getenv("LANG") == nullptr) setenv("LANG", "C", 1);

  int listener = 0;
  if (socketPath != nullptr) {
    try {
      // The web server's connections beyond the bound wait here; one that finds the queue full fails at once.
      listener = LocalSocket::listen(socketPath, kBacklog);
    } catch (const Exception& failure) {
      fail(std::string("cannot listen at ") + socketPath + ": " +
           (failure.message() != nullptr ? failure.message() : failure.name()));
      return 1;
    }
  } else if (!Socket::isSocket(0)) {
    fail("standard input is no listening socket; name one with --socket (mvfcgi --help)");
    return 2;
  }

  // The end is asked for by a signal, taken here by the main thread alone; the workers finish the requests
  // they serve.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  sigaddset(&stopSignals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  FcgiServer server(listener, threads, serveRequest);
  int signalNumber = 0;
  sigwait(&stopSignals, &signalNumber);
  server.stop();
  server.wait();
  if (socketPath != nullptr) std::remove(socketPath);
  return 0;
}
