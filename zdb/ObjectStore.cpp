// Stored objects and their attributes.
#include "zdb/ObjectStore.h"

#include <set>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {

// Adds, removes and changes stored objects, turning a broken name rule, a taken reference or a
// missing object into an Error. A new object passes checkNewObject, which needs no database, and
// then insertObject within an open transaction. addObject and removeObject commit their own
// transactions, while insertObject and writeAttribute leave that to the caller.
void checkNewObject(const std::string& className, const std::string& id, const Attributes& attributes) {
  if (!isClassName(className)) {
    throw Error(ZDB_E_ARGUMENT, "\"" + className + "\" is no class name: " + kClassNameRule + ".");
  }
  if (className == kTemplateClass) {
    throw Error(ZDB_E_ARGUMENT, className + " is the class of templates; it holds no objects.");
  }
  if (!isObjectId(id)) throw Error(ZDB_E_ARGUMENT, "\"" + id + "\" is no object id: " + kObjectIdRule + ".");
  std::set<std::string> seen;
  for (const auto& [name, value] : attributes) {
    if (!isAttributeName(name)) {
      throw Error(ZDB_E_ARGUMENT, "\"" + name + "\" is no attribute name: " + kAttributeNameRule + ".");
    }
    // Attributes is a plain vector of pairs and can carry a name twice; insertObject would then
    // write both values in turn.
    if (!seen.insert(name).second) throw Error(ZDB_E_ARGUMENT, "The attribute " + name + " is given twice.");
  }
}

void insertObject(Database& db, const std::string& className, const std::string& id,
                  const Attributes& attributes) {
  std::string oid = className + "::" + id;
  if (db.objectClass(oid)) throw Error(ZDB_E_NAME, "The object " + oid + " already exists.");
  db.insertObject(oid, className, id);
  for (const auto& [name, value] : attributes) db.writeAttribute(oid, name, value);
}

void addObject(Database& db, const std::string& className, const std::string& id,
               const Attributes& attributes) {
  checkNewObject(className, id, attributes);
  // Opened after the checks, so bad arguments are refused without starting a transaction.
  WriteTransaction transaction(db);
  insertObject(db, className, id, attributes);
  transaction.commit();
}

void removeObject(Database& db, const std::string& oid) {
  WriteTransaction transaction(db);
  // The result of the deletion doubles as the existence test, and the throw skips the commit.
  if (!db.deleteObject(oid)) throw Error(ZDB_E_NOT_FOUND, "There is no object " + oid + ".");
  transaction.commit();
}

std::optional<std::string> readAttribute(Database& db, const std::string& oid, const std::string& name) {
  return db.readAttribute(oid, name, false);
}

void writeAttribute(Database& db, const std::string& oid, const std::string& name,
                    const std::optional<std::string>& value) {
  if (!db.objectClass(oid)) throw Error(ZDB_E_NOT_FOUND, "The object " + oid + " does not exist (any more).");
  db.writeAttribute(oid, name, value);
}

}  // namespace zdb
