// Stored objects: a reference ("Shop::Product::p42") made of a class name and an id, named text attributes,
// and for multimedia objects a content type and bytes (kept by MediaStore). The checks that every writer of
// objects makes; reads go to the Database directly.
#ifndef MORVANE_ZDB_OBJECTSTORE_H
#define MORVANE_ZDB_OBJECTSTORE_H

#include <optional>
#include <string>

#include "zdb/Database.h"

namespace zdb {

// Checks a class name, an id and attribute names; throws Error(ZDB_E_ARGUMENT) saying which rule is broken.
void checkNewObject(const std::string& className, const std::string& id, const Attributes& attributes);

// Inserts an object inside the caller's transaction. Throws Error(ZDB_E_NAME) when the reference is taken.
void insertObject(Database& db, const std::string& className, const std::string& id,
                  const Attributes& attributes);

// Adds an object in a transaction of its own (the checks included).
void addObject(Database& db, const std::string& className, const std::string& id,
               const Attributes& attributes);

// Removes an object with its attributes and media data. Throws Error(ZDB_E_NOT_FOUND).
void removeObject(Database& db, const std::string& oid);

// One attribute's value outside any lock, or nothing when the object lacks it.
std::optional<std::string> readAttribute(Database& db, const std::string& oid, const std::string& name);

// Sets an attribute (or removes it for a missing value) inside the caller's transaction. Throws
// Error(ZDB_E_NOT_FOUND) when the object is gone.
void writeAttribute(Database& db, const std::string& oid, const std::string& name,
                    const std::optional<std::string>& value);

}  // namespace zdb

#endif  // MORVANE_ZDB_OBJECTSTORE_H
