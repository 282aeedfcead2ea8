// The SQLite backend: one database file in WAL mode, so that many connection-server processes read and write
// it at once. Accounts are the database's own, with salted password hashes.
#ifndef MORVANE_ZDB_SQLITE_SQLITEDATABASE_H
#define MORVANE_ZDB_SQLITE_SQLITEDATABASE_H

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "zdb/Database.h"
#include "zdb/sqlite/StatementCache.h"

namespace zdb {

class SqliteDatabase : public Database {
 public:
  // Opens an existing database for reading and writing, in WAL mode, with the configured lock wait; checks
  // that it is a Morvane database of a schema version this code knows. Throws Error(ZDB_E_OPEN).
  static std::shared_ptr<SqliteDatabase> open(const DbConfig& config);

  // Makes a new, empty database file with the current schema. The file must not exist yet; it is created
  // readable and writable by its owner and group only. Throws Error(ZDB_E_OPEN).
  static void create(const DbConfig& config);
  // See Database::upgrade.
  static int upgrade(const DbConfig& config);

  // True when userid is an account and password is its password. An unknown user costs as much time as a
  // wrong password, so that the time of a refusal does not tell which of the two was wrong.
  bool verifyAccount(const std::string& userid, const std::string& password);

  ~SqliteDatabase() override;

  std::string describe() const override { return path_; }

  void begin(Access access) override;
  void claimWriteLock() override;
  void commit() override;
  void rollback() noexcept override;
  bool inTransaction() override;
  void savepoint() override;
  // A failed read takes nothing of the transaction with it: only changes need a savepoint.
  bool failedReadsSpoilTransaction() const override { return false; }
  void releaseSavepoint() override;
  void rollbackToSavepoint() noexcept override;

  void storeTemplate(const TemplateRecord& record) override;
  std::optional<TemplateRecord> findTemplate(const std::string& name) override;
  std::optional<bool> templateIsPublic(const std::string& name) override;
  std::vector<TemplateRecord> listTemplates() override;
  bool deleteTemplate(const std::string& name) override;

  std::optional<std::string> objectClass(const std::string& oid) override;
  bool objectHasMedia(const std::string& oid) override;
  std::optional<bool> mediaIsPublic(const std::string& oid) override;
  std::optional<ObjectRecord> loadObject(const std::string& oid) override;
  std::vector<ObjectRecord> loadObjects(const std::string& className) override;
  void visitObjects(const std::string& className, ObjectVisitor& visitor) override;
  std::optional<std::string> readAttribute(const std::string& oid, const std::string& name,
                                           bool lockForUpdate) override;
  void insertObject(const std::string& oid, const std::string& className, const std::string& id) override;
  void writeAttribute(const std::string& oid, const std::string& name,
                      const std::optional<std::string>& value) override;
  bool deleteObject(const std::string& oid) override;

  void insertMedia(const std::string& oid, const std::string& contentType, int64_t size,
                   const PieceFiller& fill, const ValidatorsOfBytes& validators) override;
  std::unique_ptr<MediaSource> openMedia(const std::string& oid) override;
  bool setMediaPublic(const std::string& oid, bool isPublic) override;
  MediaCount countMedia() override;
  int64_t mediaSizeLimit() override;

  void createAccount(const std::string& userid, const std::string& password) override;
  void createLockedAccount(const std::string& userid) override;
  void changePassword(const std::string& userid, const std::string& password) override;
  void dropAccount(const std::string& userid) override;
  bool hasAccount(const std::string& userid) override;
  std::vector<std::string> listAccounts() override;
  std::vector<std::string> rightNames() const override { return {}; }
  void grantRight(const std::string& userid, const std::string& right) override;
  void revokeRight(const std::string& userid, const std::string& right) override;
  std::vector<std::pair<std::string, std::vector<std::string>>> listRights() override;

 private:
  SqliteDatabase(sqlite3* db, std::string path)
      : db_(db), path_(std::move(path)), statements_(std::make_unique<StatementCache>(db)) {}
  static sqlite3* connect(const DbConfig& config);
  // Runs SQL that returns no rows through the connection's kept statements; throws Error(ZDB_E_STORE).
  void runKept(const char* sql);

  sqlite3* db_;
  std::string path_;
  std::unique_ptr<StatementCache> statements_;
  // A MayWrite transaction is open and has not claimed the write lock yet.
  bool writeLockDeferred_ = false;

  // The templates the open transaction has looked at, by name. A transaction reads one snapshot of the file
  // from its first read to its end, so a second look at a name (a page's checks and the page itself each
  // look) finds what the first found. Forgotten whenever a transaction begins or ends, a savepoint is
  // rolled back or a template is stored or deleted; outside a transaction nothing is kept, and a template
  // that was not found is looked for again.
  struct TemplateSeen {
    std::optional<bool> isPublic;
    std::optional<TemplateRecord> record;  // with its text, once that was read
  };
  // Where a look at name in the open transaction is kept; null outside a transaction.
  TemplateSeen* templateSeen(const std::string& name);
  std::unordered_map<std::string, TemplateSeen> templatesSeen_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_SQLITE_SQLITEDATABASE_H
