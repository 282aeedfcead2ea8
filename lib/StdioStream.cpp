// Standard input and output as a stream. Bytes pass unchanged: this platform has no text mode to switch off.
#include "lib/StdioStream.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include "lib/platform/Socket.h"

StdioStream::StdioStream() {
  setInput(stdin);
  setOutput(stdout);
}

StdioStream::~StdioStream() { StdioStream::close(); }

void StdioStream::close() {
  if (input() == nullptr && output() == nullptr) return;
  std::fflush(stdout);
  // The FILEs stay usable for the rest of the process; what they read or write from now on is /dev/null.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDOUT_FILENO) Socket::close(null);
  }
  // Input read ahead from the old channel must not surface later.
  __fpurge(stdin);
  std::clearerr(stdin);
  releaseFiles();
}
