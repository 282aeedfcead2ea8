// The PostgreSQL backend, for sites that run several gateways over one database. Each session has a
// connection of its own, logged in with the user's account: the server checks the password (SCRAM), and what
// an account may read or change are PostgreSQL's privileges, given through the group roles of the database
// (see PgSchema.h).
#ifndef MORVANE_ZDB_POSTGRES_PGDATABASE_H
#define MORVANE_ZDB_POSTGRES_PGDATABASE_H

#include "zdb/Database.h"
#include "zdb/postgres/PgConnection.h"
#include "zdb/postgres/PgSchema.h"

namespace zdb {

class PgDatabase : public Database {
 public:
  // A session's connection (user not null) or the administrator's (user null, see PgConnection::connect);
  // checks that the database is a Morvane database of a version this code knows. Throws as
  // PgConnection::connect does, and Error(ZDB_E_OPEN).
  static std::shared_ptr<PgDatabase> open(const DbConfig& config, const char* user, const char* password);

  // Makes the database when it does not exist yet, then its tables and group roles, as the administrator.
  // A database that holds Morvane tables already is refused. Throws Error(ZDB_E_OPEN).
  static void create(const DbConfig& config);
  // See Database::upgrade.
  static int upgrade(const DbConfig& config);

  std::string describe() const override { return conn_->describe(); }

  void begin(Access access) override;
  void claimWriteLock() override;
  void commit() override;
  void rollback() noexcept override;
  bool inTransaction() override;
  void savepoint() override;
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
  std::vector<std::string> rightNames() const override;
  void grantRight(const std::string& userid, const std::string& right) override;
  void revokeRight(const std::string& userid, const std::string& right) override;
  std::vector<std::pair<std::string, std::vector<std::string>>> listRights() override;

 private:
  // The group role that holds a right ("read" or "write").
  const std::string& roleOf(const std::string& right) const;

  PgDatabase(std::unique_ptr<PgConnection> conn, GroupRoles roles)
      : conn_(std::move(conn)), roles_(std::move(roles)) {}

  std::unique_ptr<PgConnection> conn_;
  GroupRoles roles_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_POSTGRES_PGDATABASE_H
