// Stored objects and their attributes.
#include "zdb/ObjectStore.h"

#include <set>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/SqlStatement.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Reads rows of (oid, class, id, attribute name, attribute value, content type, content length), ordered by
// object, into records.
std::vector<ObjectRecord> collect(SqlStatement& rows) {
  std::vector<ObjectRecord> objects;
  while (rows.step()) {
    std::string oid = rows.text(0);
    if (objects.empty() || objects.back().oid != oid) {
      ObjectRecord record;
      record.oid = oid;
      record.className = rows.text(1);
      record.id = rows.text(2);
      record.isMedia = !rows.isNull(5);
      if (record.isMedia) {
        record.contentType = rows.text(5);
        record.contentLength = rows.integer(6);
      }
      objects.push_back(std::move(record));
    }
    if (!rows.isNull(3)) objects.back().attributes.emplace_back(rows.text(3), rows.text(4));
  }
  return objects;
}

const char kObjectRows[] =
    "SELECT o.oid, o.class, o.id, a.name, a.value, m.content_type, length(m.data) FROM objects o"
    " LEFT JOIN attributes a ON a.oid = o.oid LEFT JOIN media m ON m.oid = o.oid ";

}  // namespace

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
    if (!seen.insert(name).second) throw Error(ZDB_E_ARGUMENT, "The attribute " + name + " is given twice.");
  }
}

void insertObject(Database& db, const std::string& className, const std::string& id,
                  const Attributes& attributes) {
  std::string oid = className + "::" + id;
  if (objectClass(db, oid)) throw Error(ZDB_E_NAME, "The object " + oid + " already exists.");
  SqlStatement insert(db.handle(), "INSERT INTO objects(oid, class, id) VALUES (?, ?, ?)");
  insert.bind(1, oid).bind(2, className).bind(3, id).run();
  for (const auto& [name, value] : attributes) writeAttribute(db, oid, name, value);
}

void addObject(Database& db, const std::string& className, const std::string& id,
               const Attributes& attributes) {
  checkNewObject(className, id, attributes);
  WriteTransaction transaction(db);
  insertObject(db, className, id, attributes);
  transaction.commit();
}

void removeObject(Database& db, const std::string& oid) {
  WriteTransaction transaction(db);
  SqlStatement remove(db.handle(), "DELETE FROM objects WHERE oid = ?");
  remove.bind(1, oid).run();
  if (sqlite3_changes(db.handle()) == 0) throw Error(ZDB_E_NOT_FOUND, "There is no object " + oid + ".");
  transaction.commit();
}

std::optional<std::string> objectClass(Database& db, const std::string& oid) {
  SqlStatement find(db.handle(), "SELECT class FROM objects WHERE oid = ?");
  find.bind(1, oid);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

bool objectHasMedia(Database& db, const std::string& oid) {
  SqlStatement find(db.handle(), "SELECT 1 FROM media WHERE oid = ?");
  find.bind(1, oid);
  return find.step();
}

std::optional<ObjectRecord> loadObject(Database& db, const std::string& oid) {
  SqlStatement rows(db.handle(), (std::string(kObjectRows) + "WHERE o.oid = ? ORDER BY a.name").c_str());
  rows.bind(1, oid);
  std::vector<ObjectRecord> objects = collect(rows);
  if (objects.empty()) return std::nullopt;
  return std::move(objects.front());
}

std::vector<ObjectRecord> loadObjects(Database& db, const std::string& className) {
  if (className.empty()) {
    SqlStatement rows(db.handle(), (std::string(kObjectRows) + "ORDER BY o.oid, a.name").c_str());
    return collect(rows);
  }
  SqlStatement rows(db.handle(),
                    (std::string(kObjectRows) + "WHERE o.class = ? ORDER BY o.id, a.name").c_str());
  rows.bind(1, className);
  return collect(rows);
}

std::optional<std::string> readAttribute(Database& db, const std::string& oid, const std::string& name) {
  SqlStatement find(db.handle(), "SELECT value FROM attributes WHERE oid = ? AND name = ?");
  find.bind(1, oid).bind(2, name);
  if (!find.step()) return std::nullopt;
  return find.text(0);
}

void writeAttribute(Database& db, const std::string& oid, const std::string& name,
                    const std::optional<std::string>& value) {
  if (!objectClass(db, oid))
    throw Error(ZDB_E_NOT_FOUND, "The object " + oid + " does not exist (any more).");
  if (value) {
    SqlStatement set(db.handle(), "INSERT OR REPLACE INTO attributes(oid, name, value) VALUES (?, ?, ?)");
    set.bind(1, oid).bind(2, name).bind(3, *value).run();
  } else {
    SqlStatement remove(db.handle(), "DELETE FROM attributes WHERE oid = ? AND name = ?");
    remove.bind(1, oid).bind(2, name).run();
  }
}

}  // namespace zdb
