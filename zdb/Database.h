// The one storage interface of the object database. Everything above it (the statement interpreter, the
// template renderer, the stores' checks, mvdb) speaks only to this class; a backend (SQLite in zdb/sqlite/,
// PostgreSQL in zdb/postgres/) implements it with its own SQL. Every backend gives the same results, orders
// and texts, so that what reaches a browser does not depend on where the data lives.
//
// A Database is one connection, used by one thread at a time. Store failures throw Error(ZDB_E_STORE) unless
// a function says otherwise.
#ifndef MORVANE_ZDB_DATABASE_H
#define MORVANE_ZDB_DATABASE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zdb/DbEnvFile.h"
#include "zdb/MediaPieces.h"
#include "zdb/Records.h"

namespace zdb {

// Brackets the password checks that run on this machine (the hashing of accounts the database keeps
// itself), so that a caller can bound how many run at once over its processes. A check that a database server
// makes is not bracketed: no bound may be held while a network is waited on.
struct PasswordCheckBrackets {
  void (*enter)(void* context) = nullptr;
  void (*leave)(void* context) = nullptr;
  void* context = nullptr;
};

// What Database::visitObjects hands over: each object once, then its attributes one by one, in the orders of
// loadObjects. The texts are the store's own and valid only until the call returns.
class ObjectVisitor {
 public:
  virtual ~ObjectVisitor() = default;
  // contentType is null for an object without multimedia data.
  virtual void object(std::string_view oid, const std::string_view* contentType, int64_t contentLength) = 0;
  virtual void attribute(std::string_view name, std::string_view value) = 0;
};

// Hands one loaded object to visitor as visitObjects would. Inline, as the backends loaded as modules
// use it too.
inline void visitObject(const ObjectRecord& object, ObjectVisitor& visitor) {
  const std::string_view contentType = object.contentType;
  visitor.object(object.oid, object.isMedia ? &contentType : nullptr, object.contentLength);
  for (const auto& [name, value] : object.attributes) visitor.attribute(name, value);
}

class Database {
 public:
  // The administrator's connection: mvdb and the tests set content up with it. SQLite opens the file; a
  // server backend connects with the account its client library finds by itself (for PostgreSQL, libpq's
  // environment variables and password file), never with one given here. Throws Error(ZDB_E_OPEN) when the
  // database cannot be reached or is not a Morvane database of a known version.
  static std::shared_ptr<Database> open(const DbConfig& config);

  // A session's connection with the account userid and password. Throws Error(ZDB_E_ACCOUNT) with one text
  // for an unknown user and a wrong password alike, Error(ZDB_E_OPEN) when the database cannot be reached.
  // brackets enclose the check when it is made here.
  static std::shared_ptr<Database> login(const DbConfig& config, const std::string& userid,
                                         const std::string& password,
                                         const PasswordCheckBrackets& brackets = {});

  // Makes a new, empty database with the current schema; an existing one is never touched. Throws
  // Error(ZDB_E_OPEN).
  static void create(const DbConfig& config);

  // Brings a database of an older schema up to the current one in one transaction, with the
  // administrator's connection, and returns the version it had, or 0 when it was up to date. open and login
  // refuse an older database until then. Throws Error(ZDB_E_OPEN) as open does, Error(ZDB_E_STORE) when the
  // change fails (the database is then as it was).
  static int upgrade(const DbConfig& config);

  virtual ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Where the database is, for messages: a file, or the connection's database and server.
  virtual std::string describe() const = 0;

  // Transactions. A Write transaction may change objects; on a backend that locks whole databases it takes
  // the write lock at its start, waiting for other processes up to the lock wait of the environment file. A
  // Read transaction sees one state of the database and never waits for writers. A MayWrite transaction may
  // change objects too but reads like a Read one, without the write lock, until claimWriteLock().
  enum class Access { Read, MayWrite, Write };
  virtual void begin(Access access) = 0;
  // Inside a MayWrite transaction, to be called before the first change or read for update (readAttribute
  // with lockForUpdate), with no savepoint open. Where the write lock cannot be added to what the
  // transaction has read, the transaction, which has changed nothing yet, ends and a Write one takes its
  // place: what was read before may since have changed. Throws Error(ZDB_E_STORE) when the lock wait runs
  // out; the transaction is then still open and has changed nothing.
  virtual void claimWriteLock() = 0;
  virtual void commit() = 0;
  // Never throws: used on failure paths.
  virtual void rollback() noexcept = 0;
  virtual bool inTransaction() = 0;
  // A point inside the transaction that a failed statement text returns to.
  virtual void savepoint() = 0;
  // Whether a failure inside a text that only reads leaves the transaction unusable until it returns to a
  // savepoint (a server whose transaction aborts at any error), so that such a text needs one too.
  virtual bool failedReadsSpoilTransaction() const { return true; }
  virtual void releaseSavepoint() = 0;
  virtual void rollbackToSavepoint() noexcept = 0;

  // Templates. storeTemplate replaces one of the same name and checks nothing (see putTemplate).
  virtual void storeTemplate(const TemplateRecord& record) = 0;
  virtual std::optional<TemplateRecord> findTemplate(const std::string& name) = 0;
  // Whether a template exists and whether it is public; the text need not be read (a backend may read it
  // along inside a transaction, for the page that follows there).
  virtual std::optional<bool> templateIsPublic(const std::string& name) = 0;
  // In ascending (bytewise) order of names, without their texts.
  virtual std::vector<TemplateRecord> listTemplates() = 0;
  // False when there was no such template.
  virtual bool deleteTemplate(const std::string& name) = 0;

  // Objects. Lists come in ascending (bytewise) order: loadObjects of a class by id, of every class by
  // reference.
  virtual std::optional<std::string> objectClass(const std::string& oid) = 0;
  virtual bool objectHasMedia(const std::string& oid) = 0;
  // Whether an object holds multimedia data and whether public sessions may serve it.
  virtual std::optional<bool> mediaIsPublic(const std::string& oid) = 0;
  virtual std::optional<ObjectRecord> loadObject(const std::string& oid) = 0;
  virtual std::vector<ObjectRecord> loadObjects(const std::string& className) = 0;
  // What loadObjects(className) gives, without a copy of each text where the backend can lend its own.
  virtual void visitObjects(const std::string& className, ObjectVisitor& visitor) = 0;
  // lockForUpdate: inside a Write transaction, the object stays as read until the transaction ends, so that
  // a value read, changed and written back loses no other session's update.
  virtual std::optional<std::string> readAttribute(const std::string& oid, const std::string& name,
                                                   bool lockForUpdate) = 0;
  virtual void insertObject(const std::string& oid, const std::string& className, const std::string& id) = 0;
  // Sets an attribute, or removes it for a missing value.
  virtual void writeAttribute(const std::string& oid, const std::string& name,
                              const std::optional<std::string>& value) = 0;
  // False when there was no such object; its attributes and media go with it.
  virtual bool deleteObject(const std::string& oid) = 0;

  // Multimedia. insertMedia stores size bytes for an object inserted in the same transaction, in pieces of
  // kStoredPiece; fill is called for consecutive pieces (never more than kStoredPiece) and must fill exactly
  // what it is asked for; size is at most mediaSizeLimit(). The validators go with the bytes and are kept
  // until the object goes.
  using PieceFiller = std::function<void(char* buffer, size_t size)>;
  using ValidatorsOfBytes = std::function<MediaValidators()>;
  // validators is called once every piece has been filled.
  virtual void insertMedia(const std::string& oid, const std::string& contentType, int64_t size,
                           const PieceFiller& fill, const ValidatorsOfBytes& validators) = 0;
  // Throws Error(ZDB_E_NOT_FOUND) when the object holds no multimedia data.
  virtual std::unique_ptr<MediaSource> openMedia(const std::string& oid) = 0;
  virtual MediaCount countMedia() = 0;
  // Opens a multimedia object to public sessions or closes it; new objects are closed. False when the
  // object holds no multimedia data.
  virtual bool setMediaPublic(const std::string& oid, bool isPublic) = 0;
  // The most bytes one multimedia object may hold.
  virtual int64_t mediaSizeLimit() = 0;

  // Accounts (see Accounts.h for the checks made before these are called).
  virtual void createAccount(const std::string& userid, const std::string& password) = 0;
  // An account that no password opens until changePassword gives it one (an account copied from another
  // database, whose password that database keeps as a hash of its own kind).
  virtual void createLockedAccount(const std::string& userid) = 0;
  virtual void changePassword(const std::string& userid, const std::string& password) = 0;
  virtual void dropAccount(const std::string& userid) = 0;
  virtual bool hasAccount(const std::string& userid) = 0;
  virtual std::vector<std::string> listAccounts() = 0;
  // The rights a backend keeps per account: what grantRight takes, in order; empty when every account may
  // read and change everything.
  virtual std::vector<std::string> rightNames() const = 0;
  virtual void grantRight(const std::string& userid, const std::string& right) = 0;
  virtual void revokeRight(const std::string& userid, const std::string& right) = 0;
  // Each account with its rights, in ascending order of user ids.
  virtual std::vector<std::pair<std::string, std::vector<std::string>>> listRights() = 0;

 protected:
  Database() = default;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_DATABASE_H
