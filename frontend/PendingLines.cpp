// The protocol client's lines of one turn, sent at once.
#include "frontend/PendingLines.h"

std::unique_ptr<String> PendingLines::readLine(int) { return nullptr; }

std::unique_ptr<Chunk> PendingLines::readChunk() { return nullptr; }

void PendingLines::sendTo(Stream& connection) {
  if (bytes_.empty()) return;
  connection.write(bytes_.data(), static_cast<int>(bytes_.size()));
  bytes_.clear();
}

void PendingLines::writeBytes(const char* data, std::size_t length) { bytes_.append(data, length); }
