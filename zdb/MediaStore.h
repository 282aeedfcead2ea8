// Multimedia bytes of objects, moved in and out in pieces, so that an object is never held whole in memory,
// however large it is.
#ifndef MORVANE_ZDB_MEDIASTORE_H
#define MORVANE_ZDB_MEDIASTORE_H

#include <cstdint>
#include <memory>
#include <string>

#include "zdb/Database.h"

namespace zdb {

// The size of the pieces media moves in.
constexpr int kMediaPiece = 4096;

// Adds a multimedia object whose bytes are the contents of file, in one transaction, reading the file piece
// by piece; isPublic opens it to public sessions. Throws Error: ZDB_E_ARGUMENT for bad names or an unreadable
// file, ZDB_E_NAME when the reference is taken, ZDB_E_STORE.
void addMediaFromFile(Database& db, const std::string& className, const std::string& id,
                      const std::string& file, const std::string& contentType, const Attributes& attributes,
                      bool isPublic = false);

// Opens the multimedia object oid to public sessions or closes it. Throws Error(ZDB_E_NOT_FOUND) when it
// holds no multimedia data, Error(ZDB_E_STORE).
void markMediaPublic(Database& db, const std::string& oid, bool isPublic);

// Reads one object's bytes, or a stretch of them, a piece at a time. Keeps the database open while it lives.
class MediaReader {
 public:
  // Throws Error(ZDB_E_NOT_FOUND) when the object has no media data, Error(ZDB_E_STORE) when the store fails.
  MediaReader(std::shared_ptr<Database> db, const std::string& oid);

  // Copies up to size bytes (at most kMediaPiece) into buffer and returns how many; 0 at the end.
  int read(char* buffer, int size);
  // From now on reads deliver the length bytes from offset first and then end; the store is read from the
  // piece that holds first on. Throws Error(ZDB_E_ARGUMENT) for a stretch outside the object.
  void limit(int64_t first, int64_t length);

  int64_t size() const { return source_->size(); }
  int64_t offset() const { return source_->offset(); }
  // Where the reads start and end: 0 and size(), or the stretch of limit().
  int64_t start() const { return start_; }
  int64_t end() const { return end_; }
  const MediaValidators& validators() const { return source_->validators(); }
  int64_t bytesFetched() const { return source_->bytesFetched(); }

 private:
  std::shared_ptr<Database> db_;
  std::unique_ptr<MediaSource> source_;
  int64_t start_ = 0;
  int64_t end_ = 0;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_MEDIASTORE_H
