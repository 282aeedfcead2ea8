// Stored pieces of multimedia bytes and their validators.
#include "zdb/MediaPieces.h"

#include <algorithm>
#include <ctime>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

constexpr size_t kDigestBytes = 16;

}  // namespace

MediaDigest::MediaDigest() {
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

MediaSource::MediaSource(int64_t size, MediaValidators validators, PieceFetcher fetch)
    : size_(size), validators_(std::move(validators)), fetchPiece_(std::move(fetch)) {}

int MediaSource::read(char* buffer, int size) {
  if (offset_ >= size_ || size <= 0) return 0;
  if (pieceStart_ < 0 || offset_ < pieceStart_ ||
      offset_ >= pieceStart_ + static_cast<int64_t>(piece_.size()))
    fetch();
  const int64_t inPiece = offset_ - pieceStart_;
  const size_t give =
      static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece_.size()) - inPiece, size));
  std::copy_n(piece_.data() + inPiece, give, buffer);
  offset_ += static_cast<int64_t>(give);
  return static_cast<int>(give);
}

void MediaSource::seek(int64_t offset) {
  if (offset < 0 || offset > size_) {
    throw Error(ZDB_E_ARGUMENT, "The offset " + std::to_string(offset) + " lies outside the object of " +
                                    std::to_string(size_) + " bytes.");
  }
  offset_ = offset;
}

void MediaSource::fetch() {
  const int64_t seq = offset_ / kStoredPiece;
  piece_ = fetchPiece_(seq);
  pieceStart_ = seq * kStoredPiece;
  fetched_ += static_cast<int64_t>(piece_.size());
  const size_t expected = static_cast<size_t>(std::min(kStoredPiece, size_ - pieceStart_));
  if (piece_.size() != expected) {
    pieceStart_ = -1;
    throw Error(ZDB_E_STORE, "The multimedia object was changed or removed while it was being read.");
  }
}

}  // namespace zdb
