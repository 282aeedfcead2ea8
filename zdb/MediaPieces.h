// How multimedia bytes sit in the store and come out of it: in numbered pieces of one size, so that a read
// that starts anywhere fetches only the pieces from there on; and the validators that stand for one version
// of an object's bytes, kept beside them.
#ifndef MORVANE_ZDB_MEDIAPIECES_H
#define MORVANE_ZDB_MEDIAPIECES_H

#include <sodium.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zdb {

// The size of the stored pieces (the last one of an object may be shorter).
constexpr int64_t kStoredPiece = 64 * 1024;

// What tells one version of an object's bytes from another. etag is a strong entity tag with its quotes,
// the same for the same bytes; modified is when they were stored, in seconds since the epoch. An object
// stored before the store kept validators has an empty etag and modified 0.
struct MediaValidators {
  std::string etag;
  int64_t modified = 0;
};

// The entity tag of bytes fed to it in order: a BLAKE2b digest of them, in hexadecimal between quotes.
class MediaDigest {
 public:
  MediaDigest();
  void add(const char* data, size_t size);
  // Ends the digest; call once.
  std::string etag();

 private:
  crypto_generichash_state state_;
};

// Seconds since the epoch now, for the modification time of bytes stored now.
int64_t storedNow();

// Reads the bytes of one multimedia object, in pieces, from any offset on.
class MediaSource {
 public:
  // Gives the stored piece of number seq, an empty text when there is none.
  using PieceFetcher = std::function<std::string(int64_t seq)>;
  MediaSource(int64_t size, MediaValidators validators, PieceFetcher fetch);

  // Copies up to size bytes into buffer and returns how many; 0 at the end. Throws Error(ZDB_E_STORE), also
  // when the object was changed or removed while it was being read.
  int read(char* buffer, int size);
  // Moves to offset (0 to size()); the next read starts there and fetches only the piece that holds it.
  void seek(int64_t offset);

  int64_t size() const { return size_; }
  int64_t offset() const { return offset_; }
  const MediaValidators& validators() const { return validators_; }
  // The stored bytes fetched so far: what a read from an offset costs the store.
  int64_t bytesFetched() const { return fetched_; }

 private:
  void fetch();

  int64_t size_;
  MediaValidators validators_;
  PieceFetcher fetchPiece_;
  int64_t offset_ = 0;
  std::string piece_;
  int64_t pieceStart_ = -1;  // the offset of piece_'s first byte; -1 while none is held
  int64_t fetched_ = 0;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_MEDIAPIECES_H
