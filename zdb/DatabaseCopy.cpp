// The copy of a whole database.
#include "zdb/DatabaseCopy.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "zdb/Error.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// The source is read in one transaction of its own, so the copy is of one moment of it even while sessions
// go on writing.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db) : db_(db) { db_.begin(Database::Access::Read); }
  ~ReadTransaction() { db_.rollback(); }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
};

bool isEmpty(Database& db) {
  return db.listTemplates().empty() && db.loadObjects("").empty() && db.listAccounts().empty();
}

void empty(Database& db) {
  for (const TemplateRecord& record : db.listTemplates()) db.deleteTemplate(record.name);
  for (const ObjectRecord& object : db.loadObjects("")) db.deleteObject(object.oid);
  for (const std::string& userid : db.listAccounts()) db.dropAccount(userid);
}

// Tells the progress at most once a second, and always at the end.
class Progress {
 public:
  Progress(const CopyOptions& options, size_t objects) : options_(options), objects_(objects) {}

  void tell(const CopyReport& report, bool last = false) {
    if (!options_.progress) return;
    auto now = std::chrono::steady_clock::now();
    if (!last && now - told_ < std::chrono::seconds(1)) return;
    told_ = now;
    options_.progress("objects " + std::to_string(report.objects) + " of " + std::to_string(objects_) + ", " +
                      std::to_string(report.mediaBytes / (1024 * 1024)) + " MiB of media");
  }

 private:
  const CopyOptions& options_;
  size_t objects_;
  std::chrono::steady_clock::time_point told_{};
};

void copyMedia(Database& from, Database& to, const ObjectRecord& object, CopyReport& report,
               Progress& progress) {
  std::unique_ptr<MediaSource> source = from.openMedia(object.oid);
  const int64_t size = source->size();
  // The bytes stay the same, and with them the tag and the time that browsers and caches hold.
  to.insertMedia(
      object.oid, object.contentType, size,
      [&](char* buffer, size_t wanted) {
        size_t filled = 0;
        while (filled < wanted) {
          int got = source->read(buffer + filled, static_cast<int>(wanted - filled));
          if (got <= 0) {
            throw Error(ZDB_E_STORE, "The multimedia data of " + object.oid + " ended before its size of " +
                                         std::to_string(size) + " bytes.");
          }
          filled += static_cast<size_t>(got);
        }
        report.mediaBytes += static_cast<int64_t>(wanted);
        progress.tell(report);
      },
      [&] { return source->validators(); });
  if (object.mediaIsPublic) to.setMediaPublic(object.oid, true);
  report.media += 1;
}

void copyAccounts(Database& from, Database& to, CopyReport& report) {
  for (const std::string& userid : from.listAccounts()) {
    to.createLockedAccount(userid);
    report.accountsWithoutPassword.push_back(userid);
  }
  const std::vector<std::string> kept = to.rightNames();
  report.rightsToGrant =
      !kept.empty() && from.rightNames().empty() && !report.accountsWithoutPassword.empty();
  for (const auto& [userid, rights] : from.listRights()) {
    for (const std::string& right : rights) {
      if (std::find(kept.begin(), kept.end(), right) != kept.end()) {
        to.grantRight(userid, right);
      } else {
        report.rightsLeftOut.push_back(userid + " " + right);
      }
    }
  }
}

}  // namespace

CopyReport copyDatabase(Database& from, Database& to, const CopyOptions& options) {
  CopyReport report;
  ReadTransaction reading(from);
  WriteTransaction writing(to);
  if (!isEmpty(to)) {
    if (!options.replace) {
      throw Error(ZDB_E_NAME, "The database " + to.describe() +
                                  " holds templates, objects or accounts already; --replace replaces them.");
    }
    empty(to);
  }
  for (const TemplateRecord& listed : from.listTemplates()) {
    std::optional<TemplateRecord> record = from.findTemplate(listed.name);
    if (!record) continue;
    to.storeTemplate(*record);
    report.templates += 1;
  }
  // The objects' records (never their multimedia bytes) are held at once.
  const std::vector<ObjectRecord> objects = from.loadObjects("");
  Progress progress(options, objects.size());
  for (const ObjectRecord& object : objects) {
    to.insertObject(object.oid, object.className, object.id);
    for (const auto& [name, value] : object.attributes) to.writeAttribute(object.oid, name, value);
    if (object.isMedia) copyMedia(from, to, object, report, progress);
    report.objects += 1;
    progress.tell(report);
  }
  copyAccounts(from, to, report);
  writing.commit();
  progress.tell(report, true);
  return report;
}

}  // namespace zdb
