// How multimedia bytes sit in the store and come out of it: in numbered pieces of one size, so that a read
// that starts anywhere fetches only the pieces from there on; and the validators that stand for one version
// of an object's bytes, kept beside them.
#ifndef MORVANE_ZDB_MEDIAPIECES_H
#define MORVANE_ZDB_MEDIAPIECES_H

#include <sodium.h>

#include <cstdint>
#include <functional>
#include <memory>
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

// How a backend reads the stored pieces of one object: a stretch of one piece at a time, straight into the
// reader's buffer where the store can (SQLite's incremental blob I/O), else through a copy of the whole
// piece (WholePieces).
class PieceReader {
 public:
  virtual ~PieceReader() = default;
  // Copies size bytes from offset at of the piece seq, which holds pieceSize bytes, into buffer, and returns
  // how many stored bytes the store had to fetch for it. Throws Error(ZDB_E_STORE), also when the piece is
  // missing or not of pieceSize bytes (the object was changed or removed while it was being read).
  virtual int64_t read(int64_t seq, int64_t at, char* buffer, size_t size, int64_t pieceSize) = 0;
};

// The failure of a read whose object was changed or removed under it.
[[noreturn]] void throwPieceChanged();

// Pieces that the store gives whole: the last one fetched is kept until a read needs another.
class WholePieces : public PieceReader {
 public:
  // Gives the stored piece of number seq, an empty text when there is none.
  using PieceFetcher = std::function<std::string(int64_t seq)>;
  explicit WholePieces(PieceFetcher fetch) : fetch_(std::move(fetch)) {}
  int64_t read(int64_t seq, int64_t at, char* buffer, size_t size, int64_t pieceSize) override;

 private:
  PieceFetcher fetch_;
  std::string piece_;
  int64_t held_ = -1;  // the number of piece_; -1 while none is held
};

// Reads the bytes of one multimedia object, in pieces, from any offset on.
class MediaSource {
 public:
  MediaSource(int64_t size, MediaValidators validators, std::unique_ptr<PieceReader> pieces);

  // Copies up to size bytes into buffer, never beyond the end of the piece that holds the first, and returns
  // how many; 0 at the end. Throws Error(ZDB_E_STORE), also when the object was changed or removed while it
  // was being read.
  int read(char* buffer, int size);
  // Moves to offset (0 to size()); the next read starts there and fetches only the piece that holds it.
  void seek(int64_t offset);

  int64_t size() const { return size_; }
  int64_t offset() const { return offset_; }
  const MediaValidators& validators() const { return validators_; }
  // The stored bytes fetched so far: what a read from an offset costs the store.
  int64_t bytesFetched() const { return fetched_; }

 private:
  int64_t size_;
  MediaValidators validators_;
  std::unique_ptr<PieceReader> pieces_;
  int64_t offset_ = 0;
  int64_t fetched_ = 0;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_MEDIAPIECES_H
