// Stored templates.
#include "zdb/TemplateStore.h"

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/TemplateRenderer.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {

// Both checks run before the write transaction opens, so a bad name or a text that does not
// compile never begins one. From then on a throw leaves the WriteTransaction uncommitted, and its
// destructor rolls the store back.
void putTemplate(Database& db, const std::string& name, const std::string& text, bool isPublic) {
  if (!isTemplateName(name)) {
    throw Error(ZDB_E_ARGUMENT, "\"" + name + "\" is no template name: " + kTemplateNameRule + ".");
  }
  if (std::optional<std::string> problem = templateCompileError(text)) {
    throw Error(ZDB_E_TEMPLATE, "The template " + name + " does not compile: " + *problem + ".");
  }
  WriteTransaction transaction(db);
  db.storeTemplate(TemplateRecord{name, isPublic, text});
  transaction.commit();
}

void removeTemplate(Database& db, const std::string& name) {
  WriteTransaction transaction(db);
  // The throw skips commit, so the transaction ends in a rollback.
  if (!db.deleteTemplate(name)) throw Error(ZDB_E_NOT_FOUND, "There is no template " + name + ".");
  transaction.commit();
}

}  // namespace zdb
