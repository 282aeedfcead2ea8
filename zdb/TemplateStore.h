// Stored templates: a name, a public flag and the Mustache text. The checks that every writer of templates
// makes; reads go to the Database directly.
#ifndef MORVANE_ZDB_TEMPLATESTORE_H
#define MORVANE_ZDB_TEMPLATESTORE_H

#include <string>

#include "zdb/Database.h"

namespace zdb {

// Stores a template, replacing one of the same name. Throws Error: ZDB_E_ARGUMENT for a malformed name,
// ZDB_E_TEMPLATE with the parser's message and position when the text does not compile.
void putTemplate(Database& db, const std::string& name, const std::string& text, bool isPublic);

// Throws Error(ZDB_E_NOT_FOUND) when there is no such template.
void removeTemplate(Database& db, const std::string& name);

}  // namespace zdb

#endif  // MORVANE_ZDB_TEMPLATESTORE_H
