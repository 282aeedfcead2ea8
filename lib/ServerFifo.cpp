// The server end of a named pipe, serving one client at a time, with the clients that have not yet said what
// they want waiting side by side.
#include "lib/ServerFifo.h"

#include <algorithm>

#include "lib/Exception.h"
#include "lib/platform/NamedPipe.h"
#include "lib/platform/Socket.h"

ServerFifo::ServerFifo(const char* pipeName)
    : pipeName_(pipeName), device_(0), inode_(0), listener_(-1), open_(false) {
  NamedPipe::Server server = NamedPipe::create(pipeName);
  path_ = String(server.path.c_str());
  device_ = server.device;
  inode_ = server.inode;
  listener_ = server.listener;
  open_ = true;
}

ServerFifo::~ServerFifo() { closePipe(); }

std::unique_ptr<FifoStream> ServerFifo::accept(int seconds) {
  if (!open_) throw NetworkException();
  disconnect();
  int client;
  try {
    client = NamedPipe::accept(listener_, seconds);
  } catch (const NetworkException&) {
    closePipe();
    throw;
  }
  if (client < 0) return nullptr;
  return serve(client);
}

std::optional<ServerFifo::ClientLine> ServerFifo::nextLine(int seconds, const std::string& greeting,
                                                           int lineSeconds, std::size_t lineLimit) {
  using Clock = std::chrono::steady_clock;
  if (!open_) throw NetworkException();
  disconnect();
  const bool limited = seconds > 0;
  const Clock::time_point end = Clock::now() + std::chrono::seconds(limited ? seconds : 0);
  greeting_ = greeting;
  try {
    for (;;) {
      takeInWaitingClients(lineSeconds);
      // What has arrived is read before deadlines are looked at: a line that came while the session was busy
      // with another client counts.
      for (std::size_t i = 0; i < waiting_.size();) {
        WaitingClient& client = waiting_[i];
        NamedPipe::LineProgress progress =
            NamedPipe::readArrivedLine(client.connection, client.line, lineLimit);
        if (progress == NamedPipe::LineProgress::Complete) {
          ClientLine line{client.connection, std::move(client.line), false};
          client.line.clear();
          if (!line.text.empty() && line.text.back() == '\n') line.text.pop_back();
          if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
          return line;
        }
        if (progress == NamedPipe::LineProgress::TooLong)
          return ClientLine{client.connection, std::string(), true};
        // A client that sent its line with its connection gets the greeting with the answer, and so wakes
        // once for both; one that has not may be waiting for the greeting before it says anything.
        const bool greetingTaken = client.greeted || NamedPipe::sendNow(client.connection, greeting_);
        client.greeted = true;
        if (!greetingTaken || progress == NamedPipe::LineProgress::Ended || Clock::now() >= client.deadline) {
          dropWaiting(i);
          continue;
        }
        ++i;
      }
      Clock::time_point wake = limited ? end : Clock::time_point::max();
      for (const WaitingClient& client : waiting_) wake = std::min(wake, client.deadline);
      int milliseconds = -1;
      if (wake != Clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
        milliseconds = static_cast<int>(std::clamp<long long>(left, 0, 1000000000));
      }
      if (limited && Clock::now() >= end) return std::nullopt;
      std::vector<int> connections;
      for (const WaitingClient& client : waiting_) connections.push_back(client.connection);
      NamedPipe::waitForInput(listener_, waiting_.size() < kMostWaiting, connections, milliseconds);
    }
  } catch (const NetworkException&) {
    closePipe();
    throw;
  }
}

void ServerFifo::answer(int client, const std::string& text) {
  std::size_t index = waitingIndex(client);
  if (index == waiting_.size()) return;
  WaitingClient& waiting = waiting_[index];
  const std::string owed = waiting.greeted ? text : greeting_ + text;
  waiting.greeted = true;
  // A client whose time is up has had its chance; one that cannot take the answer does not read.
  if (std::chrono::steady_clock::now() >= waiting.deadline || !NamedPipe::sendNow(client, owed)) {
    dropWaiting(index);
    return;
  }
  // To the back of the line: a client that sends line after line stands in front of no other.
  std::rotate(waiting_.begin() + static_cast<std::ptrdiff_t>(index),
              waiting_.begin() + static_cast<std::ptrdiff_t>(index) + 1, waiting_.end());
}

void ServerFifo::drop(int client) {
  std::size_t index = waitingIndex(client);
  if (index != waiting_.size()) dropWaiting(index);
}

std::unique_ptr<FifoStream> ServerFifo::take(int client, std::size_t holdBytes) {
  std::size_t index = waitingIndex(client);
  if (index == waiting_.size()) throw CannotConvertNamedPipeToFdException();
  disconnect();
  const bool greeted = waiting_[index].greeted;
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
  std::unique_ptr<FifoStream> stream = serve(client);
  stream->holdOutput(holdBytes);
  if (!greeted) stream->write(greeting_.c_str());
  return stream;
}

std::unique_ptr<FifoStream> ServerFifo::serve(int client) {
  // The stream owns the descriptor and closes it, which ends the connection; only a stream still held at
  // the next accept is hung up from here.
  auto stream = std::make_unique<FifoStream>(client);
  served_ = stream->connection();
  return stream;
}

void ServerFifo::takeInWaitingClients(int lineSeconds) {
  while (waiting_.size() < kMostWaiting) {
    int connection = NamedPipe::acceptWaiting(listener_);
    if (connection < 0) return;
    waiting_.push_back(WaitingClient{
        connection, std::chrono::steady_clock::now() + std::chrono::seconds(lineSeconds), {}, false});
  }
}

void ServerFifo::dropWaiting(std::size_t index) {
  Socket::close(waiting_[index].connection);
  waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::size_t ServerFifo::waitingIndex(int client) const {
  auto found = std::find_if(waiting_.begin(), waiting_.end(),
                            [client](const WaitingClient& waiting) { return waiting.connection == client; });
  return static_cast<std::size_t>(found - waiting_.begin());
}

bool ServerFifo::awaitClient(int milliseconds) {
  // Clients that are in already but have not named the session yet count as waiting.
  if (!open_ || !waiting_.empty()) return true;
  disconnect();
  return NamedPipe::clientWaiting(listener_, milliseconds);
}

void ServerFifo::removeName() {
  if (open_) NamedPipe::removeFile(path_.text(), static_cast<dev_t>(device_), static_cast<ino_t>(inode_));
}

void ServerFifo::disconnect() {
  if (std::shared_ptr<const int> connection = served_.lock()) NamedPipe::hangUp(*connection);
  served_.reset();
}

void ServerFifo::closePipe() {
  if (!open_) return;
  // A client being served keeps its stream, and the stream its descriptor.
  served_.reset();
  for (const WaitingClient& client : waiting_) Socket::close(client.connection);
  waiting_.clear();
  NamedPipe::destroy(
      NamedPipe::Server{listener_, path_.text(), static_cast<dev_t>(device_), static_cast<ino_t>(inode_)});
  listener_ = -1;
  open_ = false;
}
