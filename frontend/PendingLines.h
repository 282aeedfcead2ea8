// What the protocol client will send at its next turn of the dialogue: command lines and value blocks are
// gathered here and go to the connection in one write just before the client waits for a reply. The bytes
// are the same as when each line is written on its own; the server is woken once per turn instead of once
// per line (and per line end), and a TCP connection carries a turn in one segment.
#ifndef MORVANE_FRONTEND_PENDINGLINES_H_
#define MORVANE_FRONTEND_PENDINGLINES_H_

#include <cstddef>
#include <string>

#include "lib/Stream.h"

class PendingLines : public Stream {
 public:
  // Nothing to read from what is still to be sent: both give null.
  std::unique_ptr<String> readLine(int chomp) override;
  std::unique_ptr<Chunk> readChunk() override;

  // Writes what has gathered to connection in one write, and forgets it; nothing when there is nothing.
  void sendTo(Stream& connection);
  // Forgets what has gathered without sending it (the connection it was meant for has gone).
  void clear() { bytes_.clear(); }
  bool empty() const { return bytes_.empty(); }

 protected:
  void writeBytes(const char* data, std::size_t length) override;

 private:
  std::string bytes_;
};

#endif  // MORVANE_FRONTEND_PENDINGLINES_H_
