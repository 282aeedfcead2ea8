// The client side of the status channel and where it lives.
#include "lib/StatusChannel.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "lib/Protocol.h"
#include "lib/String.h"
#include "lib/System.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/platform/LocalSocket.h"
#include "lib/platform/Socket.h"

namespace statuschannel {

std::string path() {
  return std::string(System::location()->text()) + "run/status/" + protocol::kDispatcherProgram + ".sock";
}

Answer ask(const char* request) {
  const std::string socket = path();
  FileDescriptor connection(LocalSocket::connect(socket));
  if (!connection.valid()) {
    // Saved first, because building the text below may change errno.
    const int error = errno;
    std::string reason = socket + ": " + std::strerror(error);
    if (error == EACCES || error == EPERM) return {Answer::NotAllowed, reason};
    // No socket file, or one on which nobody listens: both count as no dispatcher answering,
    // unlike a refused permission above.
    if (error == ENOENT || error == ECONNREFUSED) return {Answer::NoAnswer, reason};
    return {Answer::Failed, reason};
  }
  Socket::sendAll(connection.get(), request, std::strlen(request));
  std::string text;
  char buffer[4096];
  // The reply carries no length: it ends when the dispatcher closes the connection, and may come
  // in pieces of any size up to the buffer's. A read error discards the pieces already gathered.
  for (;;) {
    ssize_t got = ::read(connection.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {Answer::Failed, socket + ": " + std::strerror(errno)};
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Only a reply that is the refusal as a whole counts, so a report that merely contains those
  // words stays a report.
  if (text == kRefusal) return {Answer::NotAllowed, text};
  if (text.empty())
    return {Answer::NoAnswer, socket + ": the dispatcher closed the connection without a word"};
  return {Answer::Report, text};
}

}  // namespace statuschannel
