// Multimedia bytes in and out of the store.
#include "zdb/MediaStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zdb/Error.h"
#include "zdb/SqlStatement.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

class BlobHandle {
 public:
  BlobHandle(sqlite3* db, int64_t rowid, bool forWriting) {
    int rc = sqlite3_blob_open(db, "main", "media", "data", rowid, forWriting ? 1 : 0, &blob_);
    if (rc != SQLITE_OK) {
      std::string message = sqlite3_errmsg(db);
      sqlite3_blob_close(blob_);
      blob_ = nullptr;
      throw storeError(rc, message);
    }
  }
  ~BlobHandle() { sqlite3_blob_close(blob_); }
  BlobHandle(const BlobHandle&) = delete;
  BlobHandle& operator=(const BlobHandle&) = delete;
  sqlite3_blob* get() const { return blob_; }
  sqlite3_blob* release() { return std::exchange(blob_, nullptr); }

 private:
  sqlite3_blob* blob_ = nullptr;
};

ssize_t readFully(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

void addMediaFromFile(Database& db, const std::string& className, const std::string& id,
                      const std::string& file, const std::string& contentType, const Attributes& attributes) {
  checkNewObject(className, id, attributes);
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw Error(ZDB_E_ARGUMENT, "Cannot open " + file + ": " + std::strerror(errno) + ".");
  struct stat info;
  if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw Error(ZDB_E_ARGUMENT, file + " is not a regular file.");
  }
  int64_t size = info.st_size;
  int64_t limit = sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, -1);
  if (size > limit) {
    throw Error(ZDB_E_ARGUMENT, file + " holds " + std::to_string(size) +
                                    " bytes; the database takes at most " + std::to_string(limit) +
                                    " bytes in one object.");
  }

  WriteTransaction transaction(db);
  insertObject(db, className, id, attributes);
  std::string oid = className + "::" + id;
  SqlStatement insert(db.handle(), "INSERT INTO media(oid, content_type, data) VALUES (?, ?, ?)");
  insert.bind(1, oid).bind(2, contentType).bindZeroBlob(3, size).run();
  BlobHandle blob(db.handle(), sqlite3_last_insert_rowid(db.handle()), true);

  char piece[kMediaPiece];
  int64_t offset = 0;
  while (offset < size) {
    size_t want = static_cast<size_t>(std::min<int64_t>(kMediaPiece, size - offset));
    ssize_t got = readFully(in.get(), piece, want);
    if (got < 0) throw Error(ZDB_E_ARGUMENT, "Cannot read " + file + ": " + std::strerror(errno) + ".");
    if (static_cast<size_t>(got) != want)
      throw Error(ZDB_E_ARGUMENT, file + " became shorter while it was read.");
    int rc = sqlite3_blob_write(blob.get(), piece, static_cast<int>(got), static_cast<int>(offset));
    if (rc != SQLITE_OK) throw storeError(rc, sqlite3_errmsg(db.handle()));
    offset += got;
  }
  if (readFully(in.get(), piece, 1) != 0) throw Error(ZDB_E_ARGUMENT, file + " grew while it was read.");
  sqlite3_blob_close(blob.release());
  transaction.commit();
}

MediaReader::MediaReader(std::shared_ptr<Database> db, const std::string& oid) : db_(std::move(db)) {
  int64_t rowid;
  {
    SqlStatement find(db_->handle(), "SELECT rowid FROM media WHERE oid = ?");
    find.bind(1, oid);
    if (!find.step()) throw Error(ZDB_E_NOT_FOUND, "The object " + oid + " holds no multimedia data.");
    rowid = find.integer(0);
  }
  BlobHandle blob(db_->handle(), rowid, false);
  size_ = sqlite3_blob_bytes(blob.get());
  blob_ = blob.release();
}

MediaReader::~MediaReader() { sqlite3_blob_close(blob_); }

int MediaReader::read(char* buffer, int size) {
  int want = static_cast<int>(std::min<int64_t>({size, kMediaPiece, size_ - offset_}));
  if (want <= 0) return 0;
  int rc = sqlite3_blob_read(blob_, buffer, want, static_cast<int>(offset_));
  if (rc != SQLITE_OK) {
    if (rc == SQLITE_ABORT) {
      throw Error(ZDB_E_STORE, "The multimedia object was changed or removed while it was being read.");
    }
    throw storeError(rc, sqlite3_errmsg(db_->handle()));
  }
  offset_ += want;
  return want;
}

}  // namespace zdb
