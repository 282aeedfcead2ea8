// Multimedia bytes in and out of the store.
#include "zdb/MediaStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zdb/Error.h"
#include "zdb/ObjectStore.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Copies a file into the store as a new multimedia object, switches an object's public flag, and
// reads stored bytes back. Both writers work inside a WriteTransaction and commit last, so an
// error thrown on the way never reaches the commit. An import fixes the size at the start, passes
// each buffer it fills to the digest as well, and refuses a file whose length changes meanwhile.
// MediaReader narrows a MediaSource to a window of bytes.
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

// A single read may return fewer bytes than asked for, so it is repeated; a count below size means
// the file ended. On -1 the count so far is lost and errno holds the reason.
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
                      const std::string& file, const std::string& contentType, const Attributes& attributes,
                      bool isPublic) {
  checkNewObject(className, id, attributes);
  FileDescriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw Error(ZDB_E_ARGUMENT, "Cannot open " + file + ": " + std::strerror(errno) + ".");
  // Asked of the descriptor, not of the path, so that type and size belong to the very file that
  // is read, even if the path is replaced meanwhile.
  struct stat info;
  if (fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw Error(ZDB_E_ARGUMENT, file + " is not a regular file.");
  }
  int64_t size = info.st_size;
  int64_t limit = db.mediaSizeLimit();
  if (size > limit) {
    throw Error(ZDB_E_ARGUMENT, file + " holds " + std::to_string(size) +
                                    " bytes; the database takes at most " + std::to_string(limit) +
                                    " bytes in one object.");
  }

  WriteTransaction transaction(db);
  insertObject(db, className, id, attributes);
  MediaDigest digest;
  db.insertMedia(
      className + "::" + id, contentType, size,
      [&](char* buffer, size_t want) {
        ssize_t got = readFully(in.get(), buffer, want);
        if (got < 0) throw Error(ZDB_E_ARGUMENT, "Cannot read " + file + ": " + std::strerror(errno) + ".");
        if (static_cast<size_t>(got) != want)
          throw Error(ZDB_E_ARGUMENT, file + " became shorter while it was read.");
        digest.add(buffer, want);
      },
      [&] {
        // A callback, because the tag is complete only once the last piece has gone through
        // digest; it must run once, after that.
        return MediaValidators{digest.etag(), storedNow()};
      });
  char extra;
  if (readFully(in.get(), &extra, 1) != 0) throw Error(ZDB_E_ARGUMENT, file + " grew while it was read.");
  if (isPublic) db.setMediaPublic(className + "::" + id, true);
  transaction.commit();
}

void markMediaPublic(Database& db, const std::string& oid, bool isPublic) {
  WriteTransaction transaction(db);
  if (!db.setMediaPublic(oid, isPublic)) {
    throw Error(ZDB_E_NOT_FOUND, "The object " + oid + " holds no multimedia data.");
  }
  transaction.commit();
}

// db_ is declared before source_, so it is set when openMedia is called on it (db has been moved
// from by then) and is released after source_.
MediaReader::MediaReader(std::shared_ptr<Database> db, const std::string& oid)
    : db_(std::move(db)), source_(db_->openMedia(oid)), end_(source_->size()) {}

int MediaReader::read(char* buffer, int size) {
  // After limit(65000, 2000), a call for 4096 bytes wants 2000: the first source read gives the
  // 536 left in piece 0, the second 1464 from piece 1.
  int want = static_cast<int>(std::min<int64_t>({size, kMediaPiece, end_ - source_->offset()}));
  if (want <= 0) return 0;
  int done = 0;
  // A piece of the store may end inside what is asked for.
  while (done < want) {
    int got = source_->read(buffer + done, want - done);
    if (got <= 0) {
      throw Error(ZDB_E_STORE, "The multimedia object was changed or removed while it was being read.");
    }
    done += got;
  }
  return done;
}

void MediaReader::limit(int64_t first, int64_t length) {
  if (first < 0 || length < 0 || first > source_->size() || length > source_->size() - first) {
    throw Error(ZDB_E_ARGUMENT, "The bytes " + std::to_string(first) + " to " +
                                    std::to_string(first + length) + " lie outside the object of " +
                                    std::to_string(source_->size()) + " bytes.");
  }
  // Also moves a reader that has already delivered bytes. With length 0, start_ equals end_ and
  // read returns 0 at once.
  source_->seek(first);
  start_ = first;
  end_ = first + length;
}

}  // namespace zdb
