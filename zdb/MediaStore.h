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

// Adds a multimedia object whose bytes are the contents of file, in one transaction, reading the file piece by
// piece. Throws Error: ZDB_E_ARGUMENT for bad names or an unreadable file, ZDB_E_NAME when the reference is
// taken, ZDB_E_STORE.
void addMediaFromFile(Database& db, const std::string& className, const std::string& id,
                      const std::string& file, const std::string& contentType, const Attributes& attributes);

// Reads one object's bytes from the start, a piece at a time. Keeps the database open while it lives.
class MediaReader {
 public:
  // Throws Error(ZDB_E_NOT_FOUND) when the object has no media data, Error(ZDB_E_STORE) when the store fails.
  MediaReader(std::shared_ptr<Database> db, const std::string& oid);

  // Copies up to size bytes (at most kMediaPiece) into buffer and returns how many; 0 at the end.
  int read(char* buffer, int size);

  int64_t size() const { return size_; }
  int64_t offset() const { return offset_; }

 private:
  std::shared_ptr<Database> db_;
  std::unique_ptr<MediaSource> source_;
  int64_t size_ = 0;
  int64_t offset_ = 0;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_MEDIASTORE_H
