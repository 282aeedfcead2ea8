// Writing, trusting and reading the dispatcher's listeners file.
#include "lib/ListenerFile.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "lib/Protocol.h"
#include "lib/RunFile.h"
#include "lib/platform/FileDescriptor.h"

namespace {

// Two services make a few dozen bytes; a file that fills this is not the dispatcher's.
constexpr std::size_t kMostBytes = 512;

bool isName(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

std::optional<int> portIn(std::string_view word) {
  int port = 0;
  const char* end = word.data() + word.size();
  auto [stop, failure] = std::from_chars(word.data(), end, port);
  if (word.empty() || word[0] == '+' || failure != std::errc() || stop != end || port < 1 || port > 65535)
    return std::nullopt;
  return port;
}

std::optional<ListenerFile::Listener> listenerIn(std::string_view line) {
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view service = line.substr(0, first);
  const std::string address(line.substr(first + 1, second - first - 1));
  const std::optional<int> port = portIn(line.substr(second + 1));
  ListenerFile::Listener listener{std::string(service), {}, 0};
  if (!isName(service) || !port || inet_pton(AF_INET, address.c_str(), &listener.address) != 1)
    return std::nullopt;
  listener.port = *port;
  return listener;
}

// Whether the file open on fd may say where the password goes: a regular file that neither its group nor
// others may write, owned by root or by the account that owns the folder it lies in.
bool isTrusted(int fd) {
  struct stat file {};
  struct stat folder {};
  if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || (file.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  if (file.st_uid == 0) return true;
  return stat(runfile::folder().c_str(), &folder) == 0 && file.st_uid == folder.st_uid;
}

}  // namespace

std::string ListenerFile::path() { return runfile::folder() + protocol::kListenersFile; }

void ListenerFile::write(const std::vector<Listener>& listeners) {
  std::string text;
  for (const Listener& listener : listeners) {
    char numeric[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &listener.address, numeric, sizeof numeric);
    text.append(listener.service)
        .append(" ")
        .append(numeric)
        .append(" ")
        .append(std::to_string(listener.port));
    text.append("\n");
  }
  runfile::publish(protocol::kListenersFile, text);
}

void ListenerFile::remove() { unlink(path().c_str()); }

std::optional<std::vector<ListenerFile::Listener>> ListenerFile::parse(std::string_view text) {
  std::vector<Listener> listeners;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::optional<Listener> listener = listenerIn(text.substr(0, end));
    if (!listener) return std::nullopt;
    listeners.push_back(std::move(*listener));
    text.remove_prefix(end + 1);
  }
  return listeners;
}

std::optional<ListenerFile::Listener> ListenerFile::find(const char* service) {
  // Not through a link, and without waiting on a pipe put in its place.
  FileDescriptor fd(open(path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid() || !isTrusted(fd.get())) return std::nullopt;
  char buffer[kMostBytes];
  std::size_t length = 0;
  for (;;) {
    const ssize_t got = read(fd.get(), buffer + length, sizeof buffer - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
    if (length == sizeof buffer) return std::nullopt;
  }
  std::optional<std::vector<Listener>> listeners = parse(std::string_view(buffer, length));
  if (!listeners) return std::nullopt;
  for (Listener& listener : *listeners)
    if (listener.service == service) return std::move(listener);
  return std::nullopt;
}
