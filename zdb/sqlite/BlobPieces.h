// The stored pieces of one multimedia object on SQLite, read with SQLite's incremental blob I/O: a stretch of
// a piece goes from the database's pages straight into the reader's buffer, without a copy of the piece in
// between, and the handle moves from piece to piece without being opened again.
#ifndef MORVANE_ZDB_SQLITE_BLOBPIECES_H
#define MORVANE_ZDB_SQLITE_BLOBPIECES_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "zdb/MediaPieces.h"

namespace zdb {

class StatementCache;

class BlobPieces : public PieceReader {
 public:
  // db and statements must outlive this.
  BlobPieces(sqlite3* db, StatementCache& statements, std::string oid);
  ~BlobPieces() override;
  BlobPieces(const BlobPieces&) = delete;
  BlobPieces& operator=(const BlobPieces&) = delete;

  int64_t read(int64_t seq, int64_t at, char* buffer, size_t size, int64_t pieceSize) override;

 private:
  // Points the handle at the piece seq.
  void open(int64_t seq, int64_t pieceSize);

  sqlite3* db_;
  StatementCache& statements_;
  std::string oid_;
  sqlite3_blob* blob_ = nullptr;
  int64_t seq_ = -1;  // the piece the handle points at; -1 for none
};

}  // namespace zdb

#endif  // MORVANE_ZDB_SQLITE_BLOBPIECES_H
