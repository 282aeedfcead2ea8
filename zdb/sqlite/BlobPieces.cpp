// Stretches of stored pieces through one incremental blob handle.
#include "zdb/sqlite/BlobPieces.h"

#include "zdb/Error.h"
#include "zdb/sqlite/SqlStatement.h"
#include "zdbclient.h"

namespace zdb {

// Reads stretches of one object's pieces through a single blob handle, which the first read opens
// and later reads move to another row only when the piece number differs from seq_.
BlobPieces::BlobPieces(sqlite3* db, StatementCache& statements, std::string oid)
    : db_(db), statements_(statements), oid_(std::move(oid)) {}

BlobPieces::~BlobPieces() { sqlite3_blob_close(blob_); }

int64_t BlobPieces::read(int64_t seq, int64_t at, char* buffer, size_t size, int64_t pieceSize) {
  if (seq != seq_) open(seq, pieceSize);
  const int rc = sqlite3_blob_read(blob_, buffer, static_cast<int>(size), static_cast<int>(at));
  // SQLITE_ABORT: the row was changed or removed since the handle was pointed at it.
  if (rc == SQLITE_ABORT) throwPieceChanged();
  if (rc != SQLITE_OK) throw storeError(rc, sqlite3_errmsg(db_));
  return static_cast<int64_t>(size);
}

void BlobPieces::open(int64_t seq, int64_t pieceSize) {
  // Stays -1 if anything below throws, so that the next read looks the row up again instead of
  // using a misplaced handle.
  seq_ = -1;
  SqlStatement find(statements_, "SELECT rowid FROM media_pieces WHERE oid = ? AND seq = ?");
  find.bind(1, oid_).bind(2, seq);
  if (!find.step()) throwPieceChanged();
  const int64_t row = find.integer(0);
  const int rc = blob_ != nullptr ? sqlite3_blob_reopen(blob_, row)
                                  : sqlite3_blob_open(db_, "main", "media_pieces", "bytes", row, 0, &blob_);
  if (rc != SQLITE_OK) {
    // Copied before the close, which may replace the connection's message; with blob_ null the
    // next call opens a fresh handle.
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
    throw storeError(rc, message);
  }
  // A length other than the caller's counts as a changed piece.
  if (sqlite3_blob_bytes(blob_) != pieceSize) throwPieceChanged();
  seq_ = seq;
}

}  // namespace zdb
