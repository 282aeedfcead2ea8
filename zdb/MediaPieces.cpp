// Stored pieces of multimedia bytes and their validators.
#include "zdb/MediaPieces.h"

#include <algorithm>
#include <ctime>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Hashes bytes into an entity tag and turns an offset in an object into reads of its stored
// pieces. MediaSource works out the piece and the stretch within it, and its PieceReader fills the
// buffer; WholePieces does so from the one piece it holds.
constexpr size_t kDigestBytes = 16;

}  // namespace

MediaDigest::MediaDigest() {
  // sodium_init returns 1 when the library is already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw Error(ZDB_E_STORE, "The digest library cannot be initialised.");
  crypto_generichash_init(&state_, nullptr, 0, kDigestBytes);
}

void MediaDigest::add(const char* data, size_t size) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(data), size);
}

std::string MediaDigest::etag() {
  unsigned char digest[kDigestBytes];
  crypto_generichash_final(&state_, digest, sizeof digest);
  char hex[kDigestBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return "\"" + std::string(hex) + "\"";
}

int64_t storedNow() { return static_cast<int64_t>(std::time(nullptr)); }

void throwPieceChanged() {
  throw Error(ZDB_E_STORE, "The multimedia object was changed or removed while it was being read.");
}

int64_t WholePieces::read(int64_t seq, int64_t at, char* buffer, size_t size, int64_t pieceSize) {
  int64_t fetched = 0;
  if (seq != held_) {
    // Cleared before the fetch: if that throws or the size is wrong, held_ names no piece and the
    // next read fetches again.
    held_ = -1;
    piece_ = fetch_(seq);
    fetched = static_cast<int64_t>(piece_.size());
    if (fetched != pieceSize) throwPieceChanged();
    held_ = seq;
  }
  std::copy_n(piece_.data() + at, size, buffer);
  return fetched;
}

MediaSource::MediaSource(int64_t size, MediaValidators validators, std::unique_ptr<PieceReader> pieces)
    : size_(size), validators_(std::move(validators)), pieces_(std::move(pieces)) {}

int MediaSource::read(char* buffer, int size) {
  if (offset_ >= size_ || size <= 0) return 0;
  // With size_ 100000 and offset_ 70000, seq is 1, at is 4464 and pieceSize is 34464, so one call
  // gives at most 30000 bytes.
  const int64_t seq = offset_ / kStoredPiece;
  const int64_t at = offset_ - seq * kStoredPiece;
  const int64_t pieceSize = std::min(kStoredPiece, size_ - seq * kStoredPiece);
  const size_t give = static_cast<size_t>(std::min<int64_t>(pieceSize - at, size));
  fetched_ += pieces_->read(seq, at, buffer, give, pieceSize);
  offset_ += static_cast<int64_t>(give);
  return static_cast<int>(give);
}

void MediaSource::seek(int64_t offset) {
  // offset may equal size_; the next read then returns 0.
  if (offset < 0 || offset > size_) {
    throw Error(ZDB_E_ARGUMENT, "The offset " + std::to_string(offset) + " lies outside the object of " +
                                    std::to_string(size_) + " bytes.");
  }
  offset_ = offset;
}

}  // namespace zdb
